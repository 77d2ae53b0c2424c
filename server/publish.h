#pragma once
// The publication of a company's analysis on a cluster: the calculation and the fill of MD over the whole
// history, once without VAT and once with it, sent as the rows of one new publication that becomes the
// company's publication in force only once every row is on the servers.

#include <cstdint>
#include <string>

#include "calc/calculate.h"
#include "server/clickhouse.h"
#include "store/host.h"
#include "store/store.h"

namespace kv::server {

struct PublishResult {
    uint64_t publication = 0;  // its number
    size_t rows = 0;           // the records sent
    bool superseded = false;   // a later publication of the company became whole first: this one is not in force
};

// Publishes the folder's store (imported already) as company `company1251`. The allocation mode of the
// additional expenses is the host's box "Доп.расходы от веса/объема"; the period and the other boxes are
// not used. The status texts show the progress. Throws ServerError or RunError; whatever happens, the
// publication in force stays the one before unless this one became whole, and nothing local is written.
// An empty store (no data) gives a RunError.
PublishResult Publish(IHost& host, const std::string& folder, Store& store, CalcState& calc, ClickHouse& ch,
                      const std::string& company1251);

// The rows sent per block; a server makes blocks of as many rows from the stream it reads.
inline constexpr size_t kInsertBlockRows = 262144;

}  // namespace kv::server
