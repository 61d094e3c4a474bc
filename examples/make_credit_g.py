#!/usr/bin/env python3
"""Converts credit-g.arff (Statlog German Credit data, in the ARFF form of the
UCI repository copy) into the vandrel example files credit-g.hd2 (header),
credit-g.db2 (data), credit-g.mod (model) and leaves credit-g.s-p alone.

The class column ("class": good/bad) is left out, so the search finds its own
classes. Value texts lose their quotes and have blanks replaced by '_', so
that each is one token. Nominal attributes are declared with the number of
values that occur in the data, in order of first appearance; the numeric
attributes that count months, money or years are scalars (log-transformed by
the model, zero point 0, relative error 1 %); the four small counts (1 to 4
or 1 to 2) are taken as discrete values.

    python3 make_credit_g.py /path/to/credit-g.arff
"""
import csv
import sys

SCALARS = {"duration", "credit_amount", "age"}
SMALL_COUNTS = {"installment_commitment", "residence_since", "existing_credits",
                "num_dependents"}


def main(arff_path):
    attributes = []  # (name, kind)
    rows = []
    in_data = False
    with open(arff_path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("%"):
                continue
            if in_data:
                rows.append(next(csv.reader([line], quotechar="'", skipinitialspace=True)))
            elif line.lower().startswith("@attribute"):
                name = line.split()[1]
                kind = "numeric" if line.split()[2].lower() == "numeric" else "nominal"
                if name in SMALL_COUNTS:
                    kind = "nominal"
                attributes.append((name, kind))
            elif line.lower().startswith("@data"):
                in_data = True
    keep = [i for i, (name, _) in enumerate(attributes) if name != "class"]

    values = {i: [] for i in keep}
    for row in rows:
        for i in keep:
            v = row[i].strip().replace(" ", "_")
            if attributes[i][1] == "nominal" and v not in values[i]:
                values[i].append(v)

    with open("credit-g.hd2", "w") as h:
        h.write("; Statlog German Credit data: 1000 loan applicants, 20 attributes\n")
        h.write("; (the good/bad class column left out)\n")
        h.write("num_db2_format_defs 2\n")
        h.write("number_of_attributes %d\n" % len(keep))
        h.write("separator_char ','\n")
        h.write(";\n")
        for n, i in enumerate(keep):
            name, kind = attributes[i]
            if kind == "nominal":
                h.write("%d discrete nominal \"%s\" range %d\n" % (n, name, len(values[i])))
            else:
                h.write("%d real scalar \"%s\" zero_point 0.0 rel_error 0.01\n" % (n, name))

    with open("credit-g.db2", "w") as d:
        for row in rows:
            d.write(",".join(row[i].strip().replace(" ", "_") for i in keep) + "\n")

    reals = [str(n) for n, i in enumerate(keep) if attributes[i][1] == "numeric"]
    with open("credit-g.mod", "w") as m:
        m.write("; every real attribute a normal, every discrete one a multinomial\n")
        m.write("model_index 0 2\n")
        m.write("single_normal_cn %s\n" % " ".join(reals))
        m.write("single_multinomial default\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "credit-g.arff")
