model_index 0 2
single_normal_cn 0 1
single_multinomial 2
