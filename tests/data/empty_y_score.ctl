# The 40-item example forms with no examinee at Y raw score 24
Input tests/data/empty_y_score.txt
Output empty-y-score-report.txt
Columns 2 3 4
Smooth None
Replications 1000
Seed 8080
Scale 1 36 1
