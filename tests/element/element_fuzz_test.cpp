// Replays the element fuzz target over its seeds (frames real PHP published,
// see RealPublishesMakeFuzzSeeds) and over mutations of them, for a bounded
// time: random and mutated headers, records and blobs through the type-table
// reader, the decoder and the diff. Under ASan+UBSan any out-of-bounds read
// or undefined step fails the run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "fuzz_element_input.h"

namespace {

std::vector<std::vector<uint8_t>> seeds()
{
    std::vector<std::vector<uint8_t>> out;
    std::filesystem::path dir = std::filesystem::path(FERRO_TEST_FIXTURES) / "fuzz_seeds";
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

void mutate(std::vector<uint8_t> &d, std::mt19937 &rng)
{
    int steps = 1 + int(rng() % 8);
    for (int s = 0; s < steps; s++) {
        if (d.empty()) {
            d.push_back(uint8_t(rng()));
            continue;
        }
        size_t at = rng() % d.size();
        switch (rng() % 7) {
        case 0: d[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: d[at] = uint8_t(rng()); break;
        case 2: d[at] = (rng() & 1) ? 0xFF : 0x00; break;
        case 3: d.resize(at); break;                                     // truncate
        case 4: d.insert(d.begin() + long(at), uint8_t(rng())); break;   // shift everything after
        case 5: d.erase(d.begin() + long(at)); break;
        case 6: { // a u16/u32 field to an extreme
            uint32_t v = (rng() & 1) ? 0xFFFFFFFFu : 0x80000000u;
            for (size_t i = 0; i < 4 && at + i < d.size(); i++) d[at + i] = uint8_t(v >> (8 * i));
            break;
        }
        }
    }
}

} // namespace

TEST(ElementFuzz, SeedsAndMutations)
{
    auto corpus = seeds();
    ASSERT_GE(corpus.size(), 3u);
    for (const auto &s : corpus) LLVMFuzzerTestOneInput(s.data(), s.size());

    double seconds = 5;
    if (const char *env = std::getenv("FERRO_FUZZ_SECONDS")) seconds = std::atof(env);
    std::mt19937 rng(20261226);
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    size_t runs = 0;
    while (std::chrono::steady_clock::now() < until) {
        std::vector<uint8_t> d = corpus[rng() % corpus.size()];
        mutate(d, rng);
        LLVMFuzzerTestOneInput(d.data(), d.size());
        // Now and then pure noise.
        if (runs % 16 == 0) {
            std::vector<uint8_t> noise(rng() % 2048);
            for (auto &b : noise) b = uint8_t(rng());
            LLVMFuzzerTestOneInput(noise.data(), noise.size());
        }
        runs++;
    }
    RecordProperty("runs", std::to_string(runs));
    EXPECT_GT(runs, 0u);
}
