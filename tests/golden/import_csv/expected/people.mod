; Model of people.csv, written by vandrel -import: one term a line, under
; a comment that names its columns. single_normal_cn models a complete real
; column, single_normal_cm a real column with unknown values, single_multinomial
; a discrete one, multi_normal_cn a group of complete real columns linked by
; correlations |r| >= 0.5; an ignore line leaves a column out.
model_index 0 7
; 0 "name": discrete, 7 values; ignored: an id: its 7 values all differ
ignore 0
; group 1, columns that move together:
; 1 "height": real location, error 0.005
; 2 "span": real location, error 0.005
;   r(1, 2) = 0.996
multi_normal_cn 1 2
; 3 "weight": real location, error 0.05
single_normal_cm 3
; 4 "colour": discrete, 3 values
single_multinomial 4
; 5 "count": real scalar, rel_error 0.0072
single_normal_cn 5
; 6 "remark": discrete, 3 values
single_multinomial 6
; 7 "site": discrete, 1 value; ignored: one value only, "A"
ignore 7
