model_index 0 4
single_multinomial 0
single_normal_cn 1
single_normal_cm 2
ignore 3
