#pragma once
// The filter-design kit: Butterworth and RBJ designs, smoothed, in direct form II.
#include "platform/filterkit/butterworth.h"
#include "platform/filterkit/cascade.h"
#include "platform/filterkit/filter.h"
#include "platform/filterkit/params.h"
#include "platform/filterkit/rbj.h"
#include "platform/filterkit/smoothed_filter.h"
