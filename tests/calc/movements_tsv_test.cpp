/*
 * Checks the text export of the movement table: a header of 69 names, then one line for each
 * record, with tabs between the fields. Split and Lines cut the output apart again, so that the
 * tests can look at single fields by name or by column.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "calc/movements_tsv.h"
#include "movement_builder.h"

namespace kv {
namespace {

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        const size_t tab = line.find('\t', from);
        // With no tab left the count is huge and substr takes the rest of the line, so an empty
        // last field is still counted.
        fields.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos) return fields;
        from = tab + 1;
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(MovementsTsv, HeaderAndOneLinePerRecord) {
    Store store;
    test::MovementBuilder b(store);
    b.add({.type = "Реализация", .good = "A1", .ks2 = 0.1f, .ss2 = 1e-8f, .nds = 20, .doc = "AД-7", .base = "Б№",
           .dt = *EncodeDate(2024, 3, 5) + *EncodeTime(14, 7, 9)});
    b.add({});
    b.build();
    // Fields that the builder leaves at zero are set in the finished table.
    TMovement& m = store.table[0];
    m.RecNo = 1999999;
    m.S = 255;
    m.T = 65535;
    m.OKS = -0.0f;
    m.SR1 = 123456.789f;
    m.InDate = -1.25;  // 29.12.1899 06:00
    m.NN.assign(W("№ 12"));
    std::ostringstream out;
    WriteMovementsTsv(out, store);
    const std::string text = out.str();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);

    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 3u);
    const auto header = Split(lines[0]);
    ASSERT_EQ(header.size(), 69u);
    EXPECT_EQ(header.front(), "RecNo");
    EXPECT_EQ(header[41], "KS2");
    EXPECT_EQ(header[45], "OSS");
    EXPECT_EQ(header.back(), "BaseDocKey");

    const auto f = Split(lines[1]);
    ASSERT_EQ(f.size(), 69u);
    auto field = [&](const char* name) {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return f[i];
        // A name missing from the header gives a text that fails the comparison.
        return std::string("?");
    };
    EXPECT_EQ(field("RecNo"), "1999999");
    EXPECT_EQ(field("DT"), "05.03.2024 14:07:09");
    EXPECT_EQ(field("DD"), "05.03.2024 00:00:00");
    // The day part is -1 and the fraction counts forward from midnight, so -1.25 is 06:00 on the
    // day before 30.12.1899.
    EXPECT_EQ(field("InDate"), "29.12.1899 06:00:00");
    EXPECT_EQ(field("BaseDate"), "30.12.1899 00:00:00");
    EXPECT_EQ(field("R1"), std::to_string(m.R1));
    EXPECT_EQ(field("S"), "255");
    EXPECT_EQ(field("T"), "65535");
    EXPECT_EQ(field("NDS"), "20");
    EXPECT_EQ(field("KS2"), "0.1");
    EXPECT_EQ(field("SS2"), "1e-08");
    EXPECT_EQ(field("OKS"), "-0");
    // Only as many digits as the float needs: 123456.789f is written as 123456.79.
    EXPECT_EQ(field("SR1"), "123456.79");
    EXPECT_EQ(field("NN"), "№ 12");
    EXPECT_EQ(field("InNo"), "");
    EXPECT_EQ(field("DocKey"), "AД-7");
    EXPECT_EQ(field("BaseDocKey"), "Б№");
    // Empty texts at the end of the line must keep their tabs.
    EXPECT_EQ(Split(lines[2]).size(), 69u);
}

// Every number reads back as the exact value that the record holds.
TEST(MovementsTsv, NumbersReadBackExactly) {
    Store store;
    test::MovementBuilder b(store);
    // 16777217 is held as 16777216; 1.4e-45 is the smallest positive float; 3.4e38 is near the
    // largest, and three times it is infinity, which must survive the text as well.
    const float values[] = {1.0f / 3, 16777217.0f, 3.4e38f, 1.4e-45f, -2.5f, 0.001f, 7.0f};
    for (float v : values) b.add({.ks1 = v, .ss1 = v * 3, .ev = -v});
    b.build();
    std::ostringstream out;
    WriteMovementsTsv(out, store);
    const auto lines = Lines(out.str());
    ASSERT_EQ(lines.size(), std::size(values) + 1);
    for (size_t i = 0; i < std::size(values); ++i) {
        const auto f = Split(lines[i + 1]);
        const TMovement& m = store.table[i];
        // Columns by position in the header: 40 is KS1, 43 is SS1 and 38 is EV.
        EXPECT_EQ(std::strtof(f[40].c_str(), nullptr), +m.KS1) << f[40];
        EXPECT_EQ(std::strtof(f[43].c_str(), nullptr), +m.SS1) << f[43];
        EXPECT_EQ(std::strtof(f[38].c_str(), nullptr), +m.EV) << f[38];
    }
}

}  // namespace
}  // namespace kv
