/*
 * Defines the columns of the published rows once and derives from them both the tables and the
 * column list of the INSERT. DataSetColumns builds the list from the MD fields, and its order is
 * the order in which the rows are written, so a change here changes the row format too.
 * CreateTables compares the cluster with the configured addresses before it creates anything.
 */
#include "server/schema.h"

#include "olap/fill.h"
#include "store/text1251.h"

namespace kv::server {

// The order counts: the Net columns follow it, and Publish collects the sums of the first fill in
// it.
const std::vector<std::string>& NetFields() {
    static const std::vector<std::string> fields{"SS1", "SS2", "SR1", "SR2", "SR3", "OSS"};
    return fields;
}

std::string NetColumn(const std::string& field) { return field + "n"; }

const std::vector<DataSetColumn>& DataSetColumns() {
    // Built at the first call and unchanged afterwards, so the returned reference stays valid and
    // threads may share it.
    static const std::vector<DataSetColumn> columns = [] {
        std::vector<DataSetColumn> c{{"company", "String", Source::Company, ""},
                                     {"pub", "UInt64", Source::Publication, ""}};
        for (const olap::DataSetField& f : olap::DataSetFields()) {
            switch (f.type) {
                case olap::FieldType::DateTime:
                    // One field becomes three columns because a DateTime holds whole seconds only.
                    // The names DTms and DTY are fixed, so a second DateTime field would repeat
                    // them.
                    c.push_back({f.name, "DateTime", Source::Time, f.name});
                    c.push_back({"DTms", "UInt16", Source::TimeMs, f.name});
                    c.push_back({"DTY", "Date", Source::YearStart, f.name});
                    break;
                case olap::FieldType::Date: c.push_back({f.name, "Date", Source::Day, f.name}); break;
                case olap::FieldType::String: c.push_back({f.name, "String", Source::Text, f.name}); break;
                case olap::FieldType::Float:
                    // OSD is the difference of two 32-bit sums, which 32 bits need not hold
                    c.push_back({f.name, std::string(f.name) == "OSD" ? "Float64" : "Float32", Source::Number, f.name});
                    break;
                case olap::FieldType::Int16: c.push_back({f.name, "Int16", Source::Integer, f.name}); break;
                case olap::FieldType::UInt16: c.push_back({f.name, "UInt16", Source::Integer, f.name}); break;
            }
        }
        for (const std::string& f : NetFields()) c.push_back({NetColumn(f), "Float32", Source::Net, f});
        c.push_back({"NDSRate", "UInt8", Source::Rate, ""});
        c.push_back({"RevP", "Float64", Source::Revenue, ""});
        c.push_back({"RevPn", "Float64", Source::RevenueNet, ""});
        return c;
    }();
    return columns;
}

std::string ColumnList() {
    std::string list;
    for (const DataSetColumn& c : DataSetColumns()) {
        if (!list.empty()) list += ',';
        list += c.name;
    }
    return list;
}

std::string Table(const Connection& connection, const char* table) { return connection.database + "." + table; }

void CreateTables(ClickHouse& ch) {
    const Connection& c = ch.connection();
    const std::string shards = ch.Select(0, "SELECT count() FROM system.clusters WHERE cluster = " + SqlString(c.cluster));
    const size_t count = std::strtoull(shards.c_str(), nullptr, 10);
    // A count of 0 means the server does not know the cluster. Any difference stops here, before
    // the first CREATE.
    if (count != ch.ServerCount())
        throw ServerError(ServerError::Kind::Answer,
                          W("Сервер ") + W(c.servers[0]) + W(": кластер \"") + W(c.cluster) + W("\" ") +
                              (count == 0 ? W("не описан в его remote_servers")
                                          : W("состоит из ") + std::to_string(count) + W(" шардов")) +
                              W(", а задано адресов: ") + std::to_string(ch.ServerCount()));
    std::string columns;
    for (const DataSetColumn& col : DataSetColumns()) {
        if (!columns.empty()) columns += ", ";
        columns += col.name + " " + col.type;
    }
    const std::string rows = Table(c, kRowsTable);
    for (size_t s = 0; s < ch.ServerCount(); ++s) {
        ch.Execute(s, "CREATE DATABASE IF NOT EXISTS " + c.database);
        // The database must exist first, and dataset before dataset_all, which copies its columns
        // through AS. A table already there keeps its old columns. Partitioning by company and
        // publication lets Publish remove a whole publication with one DROP PARTITION.
        ch.Execute(s, "CREATE TABLE IF NOT EXISTS " + rows + " (" + columns +
                          ") ENGINE = MergeTree PARTITION BY (company, pub) ORDER BY (company, pub, DD)");
        // The rand() key spreads the inserted rows over the shards, whichever server receives
        // them.
        ch.Execute(s, "CREATE TABLE IF NOT EXISTS " + Table(c, kAllRowsTable) + " AS " + rows +
                          " ENGINE = Distributed(" + c.cluster + ", " + c.database + ", " + kRowsTable + ", rand())");
    }
    // Kept on server 0 alone, where Publish reads and writes it, so there is one record of what is
    // in force.
    ch.Execute(0, "CREATE TABLE IF NOT EXISTS " + Table(c, kPublicationsTable) +
                      " (company String, pub UInt64, state String, rows UInt64, at DateTime, folder String)"
                      " ENGINE = MergeTree ORDER BY (company, pub)");
}

}  // namespace kv::server
