model_index 0 3
multi_normal_cn 0 1
multi_normal_cn 2 3 4
ignore 5
