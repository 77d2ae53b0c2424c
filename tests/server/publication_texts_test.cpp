// The texts of publications as the client keeps them, and the layouts grouped by the codes of the texts,
// against the two servers of scripts/clickhouse.sh (KV_CH_URLS; those tests are skipped without it) on a
// small database made here: records of two companies whose codes differ for the same texts, a publication
// that replaces one, and a database as an older publish left it, without codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "olap/company.h"
#include "olap/memdata.h"
#include "server/analysis.h"
#include "server/publication_texts.h"
#include "server/publish.h"
#include "server/schema.h"
#include "store/text1251.h"

namespace kv::server {
namespace {

TEST(PublicationTexts, KeptByPublicationWithinTheirBound) {
    PublicationTexts kept(4000);
    const std::string db = "http://a:8123\nkv", other = "http://a:8123\nkv2";
    kept.Keep(db, 10, "A", "KG1", {"x", "y"});
    kept.Keep(db, 20, "B", "KG1", {"y"});
    kept.Keep(other, 10, "A", "KG1", {"z"});
    ASSERT_TRUE(kept.Find(db, 10, "KG1"));
    EXPECT_EQ(*kept.Find(db, 10, "KG1"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(*kept.Find(other, 10, "KG1"), std::vector<std::string>{"z"});
    EXPECT_FALSE(kept.Find(db, 10, "KG2"));
    EXPECT_EQ(kept.Company(db, 20), "B");
    EXPECT_EQ(kept.Company(db, 30), "");

    // a later publication of A in force: A's earlier one goes, B's and the other database's stay
    kept.Keep(db, 30, "A", "KG1", {"w"});
    kept.InForce(db, 30);
    EXPECT_FALSE(kept.Find(db, 10, "KG1"));
    EXPECT_TRUE(kept.Find(db, 20, "KG1"));
    EXPECT_TRUE(kept.Find(other, 10, "KG1"));
    EXPECT_EQ(*kept.Find(db, 30, "KG1"), std::vector<std::string>{"w"});

    // beyond the bound the least recently used go, never the one just kept
    kept.Find(db, 20, "KG1");
    kept.Keep(db, 40, "C", "K", std::vector<std::string>(41, std::string(60, 'q')));
    EXPECT_LE(kept.Bytes(), 4000u);
    EXPECT_TRUE(kept.Find(db, 40, "K"));
    EXPECT_FALSE(kept.Find(other, 10, "KG1"));  // used least recently
    EXPECT_TRUE(kept.Find(db, 20, "KG1"));
    kept.Keep(db, 50, "D", "K", std::vector<std::string>(200, std::string(60, 'r')));
    EXPECT_EQ(kept.Publications(), 1u);  // alone beyond the bound: kept for the layout that needs it
    EXPECT_TRUE(kept.Find(db, 50, "K"));
}

Connection testConnection() {
    Connection c;
    std::string error;
    if (const char* urls = std::getenv("KV_CH_URLS")) ParseServers(urls, c.servers, error);
    c.database = "kv_codes";
    return c;
}

// A small database of published records: each record a company, a publication, "Гр.контрагента1" with its
// code and a revenue.
class Codes : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("KV_CH_URLS")) GTEST_SKIP() << "no servers: KV_CH_URLS is not set";
        for (size_t s = 0; s < ch.ServerCount(); ++s) ch.Execute(s, "DROP DATABASE IF EXISTS kv_codes");
    }

    struct Record {
        uint64_t pub;
        const char* text;
        uint32_t code;
        double revenue;
    };
    void records(const std::string& company, const std::vector<Record>& rows) {
        std::string values;
        for (const Record& r : rows)
            values += (values.empty() ? "(" : ", (") + SqlString(company) + ", " + std::to_string(r.pub) + ", " +
                      SqlString(r.text) + ", " + (codes ? std::to_string(r.code) + ", " : std::string()) +
                      std::to_string(r.revenue) + ")";
        ch.Execute(0, "INSERT INTO kv_codes.dataset (company, pub, KG1, " + (codes ? "KG1_id, " : std::string()) +
                          "SR1) VALUES " + values);
    }
    // the texts of a publication by code, with its company's line
    void texts(const std::string& company, uint64_t pub, const std::vector<std::string>& byCode) {
        std::string values = "(" + std::to_string(pub) + ", 'PRD', 0, " + SqlString(company) + ")";
        for (size_t id = 0; id < byCode.size(); ++id)
            values += ", (" + std::to_string(pub) + ", 'KG1', " + std::to_string(id) + ", " + SqlString(byCode[id]) + ")";
        ch.Execute(0, "INSERT INTO kv_codes.texts (pub, field, id, text) VALUES " + values);
    }
    void done(const std::string& company, uint64_t pub) {
        ch.Execute(0, "INSERT INTO kv_codes.publications (company, pub, state) VALUES (" + SqlString(company) + ", " +
                          std::to_string(pub) + ", 'done')");
    }

    // The groups of a layout by "Гр.контрагента1" (and "Предприятие"): per company (UTF-8; empty when
    // not grouped by it) and text, the revenue and the records.
    using Groups = std::map<std::pair<std::string, std::string>, std::pair<double, double>>;
    Groups load(bool byCompany, size_t* records = nullptr) {
        Grouping g;
        if (byCompany) g.keys.push_back({olap::kCompanyDataField, KeyForm::Value});
        g.keys.push_back({"KG1", KeyForm::Value});
        g.sums = {"SR1"};
        olap::TMemData MD;
        LoadGroups(ch, AnalysisQuery{}, g, MD, kept);
        const int company = MD.FieldIndex(olap::kCompanyDataField), kg1 = MD.FieldIndex("KG1"),
                  sr1 = MD.FieldIndex("SR1"), rows = MD.FieldIndex(olap::kRowCountDataField);
        Groups groups;
        for (size_t r = 0; r < MD.RecordCount(); ++r) {
            auto& [revenue, count] = groups[{U(MD.TextOf(company, MD.TextId(company, r))), U(MD.TextOf(kg1, MD.TextId(kg1, r)))}];
            revenue += MD.Number(sr1, r);
            count += MD.Number(rows, r);
        }
        if (records) *records = MD.RecordCount();
        return groups;
    }

    ClickHouse ch{testConnection()};
    PublicationTexts kept;
    bool codes = true;  // the records have their codes
};

TEST_F(Codes, TheSameTextsOfTwoCompaniesAreOneGroupAndANewPublicationBringsItsOwn) {
    CreateTables(ch);
    // the same texts under other codes in each company's publication
    records("Альфа", {{10, "Опт", 0, 1}, {10, "Опт", 0, 2}, {10, "Розница", 1, 4}});
    texts("Альфа", 10, {"Опт", "Розница"});
    records("Бета", {{20, "Розница", 0, 8}, {20, "Опт", 1, 16}, {20, "Прочие", 2, 32}});
    texts("Бета", 20, {"Розница", "Опт", "Прочие"});
    done("Альфа", 10);
    done("Бета", 20);
    size_t count = 0;
    EXPECT_EQ(load(false, &count), (Groups{{{"", "Опт"}, {19, 3}}, {{"", "Розница"}, {12, 2}}, {{"", "Прочие"}, {32, 1}}}));
    EXPECT_EQ(count, 3u);  // one record per group, as the texts make them
    EXPECT_EQ(load(true), (Groups{{{"Альфа", "Опт"}, {3, 2}}, {{"Альфа", "Розница"}, {4, 1}},
                                  {{"Бета", "Розница"}, {8, 1}}, {{"Бета", "Опт"}, {16, 1}},
                                  {{"Бета", "Прочие"}, {32, 1}}}));

    // Альфа published again: code 0 is another text now; the texts kept of its earlier publication go
    records("Альфа", {{30, "Новые", 0, 64}, {30, "Опт", 1, 128}});
    texts("Альфа", 30, {"Новые", "Опт"});
    done("Альфа", 30);
    EXPECT_EQ(load(true), (Groups{{{"Альфа", "Новые"}, {64, 1}}, {{"Альфа", "Опт"}, {128, 1}},
                                  {{"Бета", "Розница"}, {8, 1}}, {{"Бета", "Опт"}, {16, 1}},
                                  {{"Бета", "Прочие"}, {32, 1}}}));
    const std::string source = TextSource(ch.connection());
    EXPECT_FALSE(kept.Find(source, 10, "KG1"));
    EXPECT_TRUE(kept.Find(source, 30, "KG1"));
}

TEST_F(Codes, ADatabaseOfAnOlderPublishIsAskedByTheTexts) {
    // the tables as an older publish made them: no codes, no texts
    std::string columns;
    for (const DataSetColumn& c : DataSetColumns())
        if (c.source != Source::TextCode) columns += (columns.empty() ? "" : ", ") + c.name + " " + c.type;
    for (size_t s = 0; s < ch.ServerCount(); ++s) {
        ch.Execute(s, "CREATE DATABASE kv_codes");
        ch.Execute(s, "CREATE TABLE kv_codes.dataset (" + columns + ") ENGINE = MergeTree PARTITION BY (company, pub) "
                      "ORDER BY (company, pub, DD)");
        ch.Execute(s, "CREATE TABLE kv_codes.dataset_all AS kv_codes.dataset ENGINE = Distributed(" +
                          ch.connection().cluster + ", kv_codes, dataset, rand())");
    }
    ch.Execute(0, "CREATE TABLE kv_codes.publications (company String, pub UInt64, state String, rows UInt64, "
                  "at DateTime, folder String) ENGINE = MergeTree ORDER BY (company, pub)");
    codes = false;
    records("Альфа", {{10, "Опт", 0, 1}, {10, "Розница", 0, 2}});
    records("Бета", {{10, "Опт", 0, 4}});  // an older publish could give two companies one number
    done("Альфа", 10);
    done("Бета", 10);
    const Groups want{{{"Альфа", "Опт"}, {1, 1}}, {{"Альфа", "Розница"}, {2, 1}}, {{"Бета", "Опт"}, {4, 1}}};
    EXPECT_EQ(load(true), want);
    EXPECT_EQ(load(false), (Groups{{{"", "Опт"}, {5, 2}}, {{"", "Розница"}, {2, 1}}}));

    // a new publish completes the tables; the older publications, with code 0 everywhere and no texts,
    // are still asked by the texts, beside a new one
    CreateTables(ch);
    codes = true;
    records("Гамма", {{40, "Опт", 0, 8}});
    texts("Гамма", 40, {"Опт"});
    done("Гамма", 40);
    Groups all = want;
    all[{"Гамма", "Опт"}] = {8, 1};
    EXPECT_EQ(load(true), all);
    EXPECT_EQ(load(false), (Groups{{{"", "Опт"}, {13, 3}}, {{"", "Розница"}, {2, 1}}}));
}

TEST_F(Codes, APublicationNumberIsItsOwn) {
    CreateTables(ch);
    done("Альфа", 1000);
    // the number another publication has is given up for another
    const uint64_t pub = RegisterPublication(ch, "Бета", 5, "", 1000);
    EXPECT_NE(pub, 1000u);
    EXPECT_EQ(ch.Select(0, "SELECT count(), any(company), any(state) FROM kv_codes.publications WHERE pub = " +
                               std::to_string(pub)),
              "1\tБета\tstarted\n");
    EXPECT_EQ(ch.Select(0, "SELECT count() FROM kv_codes.publications WHERE company = 'Альфа' AND state = 'done'"), "1\n");
    // a free number is taken as it is
    EXPECT_EQ(RegisterPublication(ch, "Бета", 5, "", pub + 7), pub + 7);
}

}  // namespace
}  // namespace kv::server
