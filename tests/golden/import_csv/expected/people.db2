ann 1.62 1.6 55 red 3 "said _hello_" A
bob 1.8 1.83 ? blue 1200 ? A
cy 1.75 1.74 70.2 ? 45 ok A
dee 1.58 1.55 52.3 red 7 ok A
eve 1.69 1.7 64 green 15000 "a; b" A
fay 1.71 1.72 66 blue 230 ok A
gus 1.9 1.93 92.1 red 2 ? A
