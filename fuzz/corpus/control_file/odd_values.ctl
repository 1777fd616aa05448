Columns 1 2 3
Scale 1 36 1 extra
Parameter nan
Smooth Mean
Seed 2147483647
