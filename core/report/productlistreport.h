#pragma once

#include "core/report/report.h"

// The layout of the product list print-out (the product list's "Drukuj"):
// the firm's heading once, then one framed row per listed product.
report::Report productListReport();
