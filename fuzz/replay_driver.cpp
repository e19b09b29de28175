// Runs a fuzz target (LLVMFuzzerTestOneInput) without libFuzzer, so that the
// normal build (gcc, and the ASan+UBSan and TSan builds) runs every target
// as a test: each input of the corpus folders and files named, then, when
// asked, a bounded number (or time) of deterministic mutations of them. A
// target that finds a fault aborts, and so fails the run. The clang build
// (FERRO_FUZZ) links the same targets with libFuzzer instead.
//
//   fuzz_x [--runs N] [--seconds S] [--dict FILE] CORPUS...
//
// CORPUS is a folder (every file in it) or a file. An empty corpus is an
// error: a target that replays nothing tests nothing. --dict reads
// libFuzzer's dictionary format ("text" lines, \xNN escapes), whose entries
// the mutations insert.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

using Bytes = std::string;

bool readAll(const std::filesystem::path &file, Bytes &out)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The quoted part of each entry line; false on a line that is not one.
bool readDictionary(const std::filesystem::path &file, std::vector<Bytes> &tokens)
{
    std::ifstream in(file);
    if (!in) {
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::size_t open = line.find('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos) {
            continue;
        }
        std::size_t close = line.rfind('"');
        if (close == open) {
            return false;
        }
        Bytes token;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (line[i] != '\\' || i + 1 >= close) {
                token.push_back(line[i]);
            } else if (line[i + 1] == 'x' && i + 3 < close && hexDigit(line[i + 2]) >= 0 &&
                       hexDigit(line[i + 3]) >= 0) {
                token.push_back(static_cast<char>(hexDigit(line[i + 2]) * 16 + hexDigit(line[i + 3])));
                i += 3;
            } else {
                token.push_back(line[++i]);
            }
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

// One to eight steps of byte-level changes, dictionary insertions and
// splices of other corpus inputs.
void mutate(Bytes &input, std::mt19937_64 &rng, const std::vector<Bytes> &corpus, const std::vector<Bytes> &tokens,
            std::size_t maxSize)
{
    int steps = 1 + static_cast<int>(rng() % 8);
    for (int s = 0; s < steps; ++s) {
        std::size_t at = input.empty() ? 0 : rng() % (input.size() + 1);
        std::size_t inside = input.empty() ? 0 : at % input.size();
        switch (rng() % 10) {
        case 0: // flip a bit
            if (!input.empty()) input[inside] = static_cast<char>(input[inside] ^ (1u << (rng() % 8)));
            break;
        case 1: // a random byte in place
            if (!input.empty()) input[inside] = static_cast<char>(rng());
            break;
        case 2: // a 1-, 2- or 4-byte field to an extreme
        {
            static const std::uint32_t extremes[] = {0, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 1};
            std::uint32_t v = extremes[rng() % (sizeof extremes / sizeof *extremes)];
            std::size_t width = std::size_t(1) << (rng() % 3);
            for (std::size_t i = 0; i < width && inside + i < input.size(); ++i) {
                input[inside + i] = static_cast<char>(v >> (8 * i));
            }
            break;
        }
        case 3: // insert a dictionary token (or a random byte without one)
            if (!tokens.empty()) {
                input.insert(at, tokens[rng() % tokens.size()]);
            } else {
                input.insert(at, 1, static_cast<char>(rng()));
            }
            break;
        case 4: // delete a run
            if (!input.empty()) input.erase(inside, 1 + rng() % 8);
            break;
        case 5: // cut the end off
            input.resize(at);
            break;
        case 6: // splice in a piece of another input
        {
            const Bytes &other = corpus[rng() % corpus.size()];
            std::size_t from = other.empty() ? 0 : rng() % other.size();
            input.insert(at, other.substr(from, 1 + rng() % 32));
            break;
        }
        case 7: // duplicate a run
            if (!input.empty()) input.insert(at, input.substr(inside, 1 + rng() % 16));
            break;
        case 8: // insert a random byte, shifting what follows
            input.insert(at, 1, static_cast<char>(rng()));
            break;
        default: // a byte to 0x00 or 0xFF
            if (!input.empty()) input[inside] = (rng() & 1) ? '\xFF' : '\0';
            break;
        }
    }
    if (input.size() > maxSize) {
        input.resize(maxSize);
    }
}

int usage()
{
    std::fprintf(stderr, "usage: fuzz_target [--runs N] [--seconds S] [--dict FILE] CORPUS...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    long runs = 0;
    double seconds = 0;
    std::vector<Bytes> tokens;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::atol(argv[++i]);
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--dict" && i + 1 < argc) {
            if (!readDictionary(argv[++i], tokens)) {
                std::fprintf(stderr, "fuzz: unreadable dictionary %s\n", argv[i]);
                return 2;
            }
        } else if (arg.rfind("--", 0) == 0) {
            return usage();
        } else {
            paths.emplace_back(arg);
        }
    }
    if (paths.empty()) {
        return usage();
    }

    std::vector<std::filesystem::path> files;
    for (const auto &path : paths) {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            for (const auto &entry : std::filesystem::directory_iterator(path, ec)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        } else if (std::filesystem::is_regular_file(path, ec)) {
            files.push_back(path);
        } else {
            std::fprintf(stderr, "fuzz: no such corpus %s\n", path.c_str());
            return 2;
        }
    }
    std::sort(files.begin(), files.end()); // the same order, so the same mutations, on every run
    std::vector<Bytes> corpus;
    std::size_t largest = 0;
    for (const auto &file : files) {
        Bytes bytes;
        if (!readAll(file, bytes)) {
            std::fprintf(stderr, "fuzz: unreadable input %s\n", file.c_str());
            return 2;
        }
        largest = std::max(largest, bytes.size());
        corpus.push_back(std::move(bytes));
    }
    if (corpus.empty()) {
        std::fprintf(stderr, "fuzz: the corpus holds no input\n");
        return 2;
    }

    auto run = [](const Bytes &input) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.data()), input.size());
    };
    for (const Bytes &input : corpus) {
        run(input);
    }

    // Mutations: a pool that starts as the corpus and keeps some of what
    // it made, so changes stack up; now and then pure noise.
    const std::size_t maxSize = std::max<std::size_t>(4096, 2 * largest);
    std::mt19937_64 rng(20261226);
    std::vector<Bytes> pool = corpus;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long made = 0;
    while (made < runs || (seconds > 0 && std::chrono::steady_clock::now() < until)) {
        Bytes input = pool[rng() % pool.size()];
        mutate(input, rng, corpus, tokens, maxSize);
        run(input);
        if (made % 16 == 0) {
            Bytes noise(rng() % 2048, '\0');
            for (char &c : noise) c = static_cast<char>(rng());
            run(noise);
        }
        if (pool.size() < 512 && rng() % 16 == 0) {
            pool.push_back(std::move(input));
        }
        ++made;
    }
    std::printf("%zu corpus inputs, %ld mutations\n", corpus.size(), made);
    return 0;
}
