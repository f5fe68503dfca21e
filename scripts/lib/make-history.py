"""Writes daily traffic files as the program keeps them (LOGFILES/YYYYMMDD.LOG, section [LOG],
D00..D23 and U00..U23 in kilobytes, CR LF line ends) for the screenshots:

    make-history.py FOLDER FIRST DAYS [SEED]

FIRST is YYYYMMDD; DAYS consecutive days from it. The traffic follows a day's rhythm (quiet at
night, busy in the evening), busier on weekends, with the same figures for the same seed.
"""
import datetime
import math
import os
import random
import sys

folder, first, days = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 14)
os.makedirs(folder, exist_ok=True)
day = datetime.datetime.strptime(first, "%Y%m%d").date()
for _ in range(days):
    weekend = day.weekday() >= 5
    # Some days the program did not run all day: those hours have no key.
    off = set(range(0, rng.randint(0, 8))) if rng.random() < 0.15 else set()
    lines = ["[LOG]"]
    for hour in range(24):
        if hour in off:
            continue
        rhythm = 0.15 + 0.85 * max(0.0, math.sin(math.pi * (hour - 6) / 18)) ** 2
        down = int(rng.uniform(0.5, 1.5) * rhythm * (90000 if weekend else 60000))
        up = int(down * rng.uniform(0.05, 0.2))
        lines += ["D%02d=%d" % (hour, down), "U%02d=%d" % (hour, up)]
    with open(os.path.join(folder, day.strftime("%Y%m%d") + ".LOG"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))
    day += datetime.timedelta(days=1)
