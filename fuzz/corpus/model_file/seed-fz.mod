; two models over the companion data, every term family in the first
model_index 0 4
single_normal_cn 0 2
single_normal_cm 1
multi_normal_cn 3 4
single_multinomial 5
model_index 1 4
single_normal_cn 0 3 4
single_normal_cm 1
ignore 2
single_multinomial default
