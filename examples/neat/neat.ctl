# 36-item forms with a 12-item internal anchor; P took X (1500 examinees), Q took Y (1400)
Design Neat
Xgroup examples/neat/xgroup.txt
Ygroup examples/neat/ygroup.txt
Anchor internal
Weight proportional
Method fe
Output neat-report.txt
Replications 500
Seed 20261217
Scale 0 36 1
