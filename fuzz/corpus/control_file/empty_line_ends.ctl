# comment
Smooth None
Seed 0
Replications 2

Xyz after the end
