# 40-item forms, about 3000 examinees each; raw score, X, Y, Y scale score
Input examples/forms40.txt
Output mean-report.txt
Columns 2 3 4
Smooth Mean
Parameter 0.25
Replications 1000
Seed 20261216
Scale 1 36 1
