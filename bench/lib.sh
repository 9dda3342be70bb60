# Shared by the benchmark scripts (sourced, not run).

# The median of column (1-based) of a samples file, one sample a line.
median() {  # column, samples file
  awk -v c="$1" '{ print $c }' "$2" | sort -n | awk '{ v[NR] = $1 }
    END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
