#!/usr/bin/env python3
"""Converts the iris.csv that Debian's python3-sklearn package ships
(sklearn/datasets/data/iris.csv: a count line, then four measurements and a
class number 0, 1 or 2 per row) into iris.csv with a header row of column
names and the species by name, the form `vandrel -import` reads.

    python3 make_iris.py /usr/lib/python3/dist-packages/sklearn/datasets/data/iris.csv
"""
import csv
import sys


def main(source):
    with open(source, newline="") as f:
        rows = list(csv.reader(f))
    species = rows[0][2:]  # "150,4,setosa,versicolor,virginica"
    with open("iris.csv", "w", newline="") as out:
        w = csv.writer(out, lineterminator="\n")
        w.writerow(["sepal_length", "sepal_width", "petal_length", "petal_width", "species"])
        for row in rows[1:]:
            w.writerow(row[:4] + [species[int(row[4])]])


if __name__ == "__main__":
    main(sys.argv[1])
