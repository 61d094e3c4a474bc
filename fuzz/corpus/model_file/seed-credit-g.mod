; every real attribute a normal, every discrete one a multinomial
model_index 0 2
single_normal_cn 1 4 12
single_multinomial default
