input pop.txt
OUTPUT r.txt
columns 2 3 4 5
sm pre
parameter 2.9
rep 0
seed -77
sc 100 130 2
