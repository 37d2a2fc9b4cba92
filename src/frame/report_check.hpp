// Reporting a failed row of the check table (include/orv_checks.hpp): its status, function and
// text, from the given source file.
#pragma once

#include "frame/context.hpp"
#include "orv_checks.hpp"

#define ORV_REPORT_CHECK(check, file) \
    ORV_REPORT((check).status, (check).function, (check).text, (file))
