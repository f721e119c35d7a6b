#pragma once

// What a CSV export writes, as the interface asks for it: the archive filter,
// the time zone, the sort order and the grouping. The core checks only the
// shape; the worker judges the filter, the zone and the sort.
//
// Read from an object with all four keys (unknown keys ignored) or from an
// array of the four values in this order. "grouping" is "all" or "account",
// as a string or as an object with that value as its only key and null as
// its value ({"account": null}). Reasons name the record and the key, never
// the value:
//
//   missing field `sort`
//   invalid type for `timezone`: expected a string, found number
//   `grouping`: unknown variant, expected `all` or `account`

#include "support/json.hpp"
#include "support/result.hpp"

#include <string>

namespace zadodad::archive_backup {

struct CsvExportRequest {
  support::Json filter;  // any JSON value, passed on unchanged
  std::string timezone;
  std::string sort;
  std::string grouping;  // "all" or "account"
};

support::Result<CsvExportRequest, std::string> read_csv_export_request(const support::Json& value);

}  // namespace zadodad::archive_backup
