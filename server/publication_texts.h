#pragma once
// The texts of the publications on a server. A publish writes beside each text field of its records the
// text's code (its id among the texts of the field in that publication) and, into the table texts, every
// code of every text field with its text, and under the company's field its name. A layout groups by the
// publication and the codes, so that the servers read no texts; the client reads the texts of a
// publication's fields once and keeps them, since a publication never changes once whole: the numbers of
// publications are unique in a database and never used again.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/clickhouse.h"

namespace kv::server {

// The texts of a field of a publication by their codes (Windows-1251).
using FieldTexts = std::shared_ptr<const std::vector<std::string>>;

// The texts kept, per database of a cluster and publication, within a bound of memory: the publications
// least recently used go first, and those a company has replaced by a later one as soon as it is seen.
// Safe to use from several threads.
class PublicationTexts {
public:
    static constexpr size_t kDefaultLimit = size_t{64} << 20;  // bytes
    explicit PublicationTexts(size_t byteLimit = kDefaultLimit);

    // The texts of a field of a publication; null when they are not kept.
    FieldTexts Find(const std::string& source, uint64_t pub, std::string_view field);
    // The company of a publication; empty when none of its texts are kept.
    std::string Company(const std::string& source, uint64_t pub);
    // Keeps the texts of a field of a publication of `company`.
    void Keep(const std::string& source, uint64_t pub, const std::string& company, const std::string& field,
              std::vector<std::string> texts);
    // `pub` is its company's publication in force: the texts of the company's earlier ones go.
    void InForce(const std::string& source, uint64_t pub);

    // Whether the tables of a database are known to hold the codes (they never lose them).
    bool HasCodes(const std::string& source);
    void SetHasCodes(const std::string& source);

    size_t Bytes() const;
    size_t Publications() const;

private:
    struct Entry {
        std::string company;
        std::map<std::string, FieldTexts, std::less<>> fields;
        size_t bytes = 0;
        uint64_t used = 0;
    };
    using Key = std::pair<std::string, uint64_t>;
    void trim(const Key& keep);  // with mutex_ held

    mutable std::mutex mutex_;
    size_t limit_;
    size_t bytes_ = 0;
    uint64_t clock_ = 0;
    std::map<Key, Entry> entries_;
    std::set<std::string> coded_;
};

// The texts the analyses of this program keep.
PublicationTexts& SharedPublicationTexts();

// The database of a cluster as the texts are kept for it: the first server and the database.
std::string TextSource(const Connection& connection);

// Whether the first server's dataset_all has the code columns (CreateTables gives them to every shard
// before it), remembered once so.
bool HasTextCodes(ClickHouse& ch, PublicationTexts& kept);

// What a layout needs of a publication: its company and the texts of the fields asked for, in that order.
struct TextsOfPublication {
    std::string company;  // Windows-1251
    std::vector<FieldTexts> fields;
};
// The texts of `fields` (MD field names) of the publications `pubs`, from `kept` or, for those not kept,
// from the texts table in one query (and then kept). Returns false when a publication has no texts on the
// server (one published before the texts had codes). Throws ServerError.
bool ReadTexts(ClickHouse& ch, PublicationTexts& kept, const std::vector<uint64_t>& pubs,
               const std::vector<std::string>& fields, std::vector<TextsOfPublication>& out);

}  // namespace kv::server
