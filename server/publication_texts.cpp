/*
 * Keeps the texts that a publication's codes stand for, so that repeated queries need not fetch
 * them again. Entries are found by source (server and database) and publication number; each holds
 * the company and, per field, a vector indexed by code. ReadTexts first looks in the store, asks
 * the server in one query for all that is missing, and puts the answer into the store. The public
 * methods take the mutex, and the vectors are handed out as shared pointers to constant data, so a
 * reader's texts survive when their entry is dropped to stay within the byte limit.
 */
#include "server/publication_texts.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "olap/company.h"
#include "server/schema.h"
#include "server/tsv.h"
#include "store/text1251.h"

namespace kv::server {
namespace {

// An estimate: the vector, its string slots and the heap blocks of the longer strings. A capacity
// up to 15 is taken as stored inside the string object; a capacity of 31 adds 32 bytes.
size_t bytesOf(const std::vector<std::string>& texts) {
    size_t bytes = sizeof texts + texts.capacity() * sizeof(std::string);
    for (const std::string& t : texts) bytes += t.capacity() > 15 ? t.capacity() + 1 : 0;
    return bytes;
}

}  // namespace

PublicationTexts::PublicationTexts(size_t byteLimit) : limit_(byteLimit) {}

FieldTexts PublicationTexts::Find(const std::string& source, uint64_t pub, std::string_view field) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto entry = entries_.find(Key{source, pub});
    if (entry == entries_.end()) return nullptr;
    // Counts as use of the whole publication even when this field turns out not to be held, since
    // trim drops whole publications.
    entry->second.used = ++clock_;
    const auto texts = entry->second.fields.find(field);
    // Null means not kept, while an empty vector means the field is known to have no texts.
    return texts == entry->second.fields.end() ? nullptr : texts->second;
}

std::string PublicationTexts::Company(const std::string& source, uint64_t pub) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto entry = entries_.find(Key{source, pub});
    // An empty string means not kept. Unlike Find, this does not count as use.
    return entry == entries_.end() ? std::string() : entry->second.company;
}

void PublicationTexts::Keep(const std::string& source, uint64_t pub, const std::string& company,
                            const std::string& field, std::vector<std::string> texts) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Key key{source, pub};
    Entry& entry = entries_[key];
    entry.company = company;
    entry.used = ++clock_;
    const size_t bytes = bytesOf(texts);
    FieldTexts& held = entry.fields[field];
    if (held) {
        // Replacing a field first takes the old size off both counters. Moving the texts in keeps
        // their capacities, so bytesOf gives the same number here as when they were added.
        const size_t before = bytesOf(*held);
        entry.bytes -= before;
        bytes_ -= before;
    }
    held = std::make_shared<const std::vector<std::string>>(std::move(texts));
    entry.bytes += bytes;
    bytes_ += bytes;
    trim(key);
}

// Drops the older publications of the same company at this source. If 3 and 7 belong to one
// company and 5 to another, the call for 7 removes only 3. Nothing happens unless `pub` itself is
// held, because its entry tells the company.
void PublicationTexts::InForce(const std::string& source, uint64_t pub) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto current = entries_.find(Key{source, pub});
    if (current == entries_.end()) return;
    const std::string company = current->second.company;
    // Keys are ordered by source and then by number, so this starts at the source's first
    // publication and stops where the next source begins.
    for (auto e = entries_.lower_bound(Key{source, 0}); e != entries_.end() && e->first.first == source;) {
        if (e->first.second < pub && e->second.company == company) {
            bytes_ -= e->second.bytes;
            e = entries_.erase(e);
        } else {
            ++e;
        }
    }
}

// The caller must hold the mutex, which is why it is not taken here, and `keep` must be among the
// entries. With a limit of 100 and sizes 60 (oldest), 30 and 40 (kept), the total of 130 falls to
// 70 after one removal.
void PublicationTexts::trim(const Key& keep) {
    // the publication just used stays even when it alone is beyond the bound: its layout needs it
    while (bytes_ > limit_ && entries_.size() > 1) {
        auto oldest = entries_.end();
        for (auto e = entries_.begin(); e != entries_.end(); ++e)
            if (e->first != keep && (oldest == entries_.end() || e->second.used < oldest->second.used)) oldest = e;
        bytes_ -= oldest->second.bytes;
        entries_.erase(oldest);
    }
}

bool PublicationTexts::HasCodes(const std::string& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    return coded_.count(source) > 0;
}

void PublicationTexts::SetHasCodes(const std::string& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a positive finding is recorded; there is no way to take it back.
    coded_.insert(source);
}

size_t PublicationTexts::Bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

size_t PublicationTexts::Publications() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

PublicationTexts& SharedPublicationTexts() {
    // Made on the first call, and one for the whole process, so all callers share its texts and
    // its limit.
    static PublicationTexts texts;
    return texts;
}

// The database is part of the key because publication numbers are told apart only within a source.
// Throws std::out_of_range when the connection has no servers.
std::string TextSource(const Connection& connection) { return connection.servers.at(0) + '\n' + connection.database; }

bool HasTextCodes(ClickHouse& ch, PublicationTexts& kept) {
    const std::string source = TextSource(ch.connection());
    if (kept.HasCodes(source)) return true;
    std::string names;
    size_t codes = 0;
    for (const DataSetColumn& c : DataSetColumns())
        if (c.source == Source::TextCode) {
            names += (names.empty() ? "" : ", ") + SqlString(c.name);
            ++codes;
        }
    const std::string count =
        ch.Select(0, "SELECT count() FROM system.columns WHERE database = " + SqlString(ch.connection().database) +
                         " AND table = " + SqlString(kAllRowsTable) + " AND name IN (" + names + ")");
    // Every code column must be there; a table with only some of them counts as having none. A
    // "no" is not remembered, so the next call asks again and notices columns added since. The
    // number parsing stops at the newline that ends the answer.
    if (std::strtoull(count.c_str(), nullptr, 10) != codes) return false;
    kept.SetHasCodes(source);
    return true;
}

bool ReadTexts(ClickHouse& ch, PublicationTexts& kept, const std::vector<uint64_t>& pubs,
               const std::vector<std::string>& fields, std::vector<TextsOfPublication>& out) {
    const std::string source = TextSource(ch.connection());
    out.assign(pubs.size(), {});
    // what is not kept yet, asked for at once; a publication's company comes with every first reading
    std::string wanted;
    // Adds one pair to the IN list, which grows like (7, 'KG1'), (7, 'KG2').
    auto want = [&](uint64_t pub, const std::string& field) {
        wanted += (wanted.empty() ? "(" : ", (") + std::to_string(pub) + ", " + SqlString(field) + ")";
    };
    for (size_t p = 0; p < pubs.size(); ++p) {
        out[p].company = kept.Company(source, pubs[p]);
        if (out[p].company.empty()) want(pubs[p], olap::kCompanyDataField);
        for (const std::string& f : fields) {
            // Each publication's vector runs parallel to `fields`; a null pointer marks a place to
            // be filled after the query.
            out[p].fields.push_back(kept.Find(source, pubs[p], f));
            if (!out[p].fields.back()) want(pubs[p], f);
        }
    }
    if (wanted.empty()) return true;
    const std::string answer = ch.Select(0, "SELECT pub, field, id, text FROM " + Table(ch.connection(), kTextsTable) +
                                                " WHERE (pub, field) IN (" + wanted + ")");
    // per publication and field: the texts by code
    std::map<std::pair<uint64_t, std::string>, std::vector<std::string>, std::less<>> read;
    bool malformed = false;
    ForEachTsvLine(answer, [&](const std::vector<std::string_view>& v) {
        uint64_t pub = 0, id = 0;
        // A line needs four columns, with numbers in the first and third. A bad one only sets the
        // flag, and the error is thrown after the whole answer has been walked, before anything is
        // stored.
        if (v.size() != 4 || std::from_chars(v[0].data(), v[0].data() + v[0].size(), pub).ec != std::errc() ||
            std::from_chars(v[2].data(), v[2].data() + v[2].size(), id).ec != std::errc() || id > UINT32_MAX) {
            malformed = true;
            return;
        }
        std::vector<std::string>& texts = read[{pub, std::string(v[1])}];
        // Lines may come in any order, so the vector grows to the highest code seen. Codes 0 and 2
        // alone give three places, with an empty text at 1.
        if (texts.size() <= id) texts.resize(id + 1);
        texts[id] = W(TsvUnescape(v[3]));
    });
    if (malformed)
        throw ServerError(ServerError::Kind::Answer,
                          W("Сервер ") + W(ch.connection().servers[0]) + W(": ответ не того вида, что запрошен"));
    for (size_t p = 0; p < pubs.size(); ++p) {
        if (out[p].company.empty()) {
            // The company is valid only as a single text under code 0. On false, `out` may be
            // partly filled, and what was stored for earlier publications stays.
            const auto company = read.find(std::pair<uint64_t, std::string>{pubs[p], olap::kCompanyDataField});
            // a publication without its company's line has no texts: an older publish made it
            if (company == read.end() || company->second.size() != 1 || company->second[0].empty()) return false;
            out[p].company = company->second[0];
            kept.Keep(source, pubs[p], out[p].company, olap::kCompanyDataField, std::move(company->second));
        }
        for (size_t f = 0; f < fields.size(); ++f) {
            if (out[p].fields[f]) continue;
            auto texts = read.find(std::pair<uint64_t, std::string>{pubs[p], fields[f]});
            // A field without lines is stored as an empty vector, so it is not asked for again.
            // The company is passed each time because keeping another publication's texts may have
            // dropped this entry, and Keep then makes it anew.
            kept.Keep(source, pubs[p], out[p].company, fields[f],
                      texts == read.end() ? std::vector<std::string>() : std::move(texts->second));
            out[p].fields[f] = kept.Find(source, pubs[p], fields[f]);
        }
    }
    return true;
}

}  // namespace kv::server
