#pragma once

#include <string>

#include "internal/base/status.h"
#include "internal/database/store.h"

namespace tidemarsh::bench {

// Adds `years` years of a large farm to an opened store, beside whatever it
// already holds (the demonstration data), ending today: 200 ponds with one
// batch a year each; per pond and day a feeding with its stock movement, cost
// row and link, and two water records; monthly feed purchases that keep the
// stock positive; 400 disease cases with a medication and 4,000 harvest
// orders (two thirds paid) a year, each in a batch of its own pond; 500
// devices with 2,000 service records a year; 200 staff with monthly
// attendance and payroll; and 20,000 operation-log rows a year. Every id is
// taken from the rows just inserted, so each record points at a batch of its
// own pond. Written in one transaction per month with statements prepared
// once; the derived rows (month summaries, feed totals) are built at the end,
// then the tables analysed (ANALYZE).
Status BuildLargeFarm(db::Store& store, int years = 10);

}  // namespace tidemarsh::bench
