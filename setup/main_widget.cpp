// placeholder until the parameter form lands
