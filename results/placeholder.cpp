// placeholder until the result window lands
