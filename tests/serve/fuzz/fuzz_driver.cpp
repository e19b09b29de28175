// Runs a fuzz target (LLVMFuzzerTestOneInput) without libFuzzer: the seeds,
// then a bounded number of deterministic mutations of them, so the suite
// can run every target briefly, under ASan and UBSan too. With file
// arguments it replays those inputs instead. A clang build can link the
// same targets with -fsanitize=fuzzer for open-ended runs.
//
//   fuzz_x [--iterations N] [FILE...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
// Seeds of the target: typical and edge-case inputs.
extern const std::vector<std::string> kFuzzSeeds;

namespace {

std::string mutate(std::string input, std::mt19937_64 &rng, const std::vector<std::string> &seeds)
{
    static const char *tokens[] = {"\r\n", "\r\n\r\n", ": ", ";", "=", "-", ",", "bytes=", "%", "%2B", "\0", "\n",
                                   "HTTP/1.1 ", "Location: ", "Set-Cookie: ", "expires=", "GMT", "php://127.0.0.1",
                                   "99999999999999999999", "-1", " ", "\t"};
    int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        std::size_t at = input.empty() ? 0 : rng() % (input.size() + 1);
        switch (rng() % 6) {
        case 0: // flip a byte
            if (!input.empty()) {
                input[at % input.size()] = static_cast<char>(rng());
            }
            break;
        case 1: // insert a token
        {
            const char *t = tokens[rng() % (sizeof tokens / sizeof *tokens)];
            input.insert(at, t, std::strlen(t) ? std::strlen(t) : 1);
            break;
        }
        case 2: // delete a run
            if (!input.empty()) {
                input.erase(at % input.size(), 1 + rng() % 8);
            }
            break;
        case 3: // splice another seed
        {
            const std::string &other = seeds[rng() % seeds.size()];
            std::size_t from = other.empty() ? 0 : rng() % other.size();
            input.insert(at, other.substr(from, 1 + rng() % 32));
            break;
        }
        case 4: // duplicate a run
            if (!input.empty()) {
                std::size_t from = at % input.size();
                input.insert(at, input.substr(from, 1 + rng() % 16));
            }
            break;
        default: // random bytes
            input.insert(at, 1, static_cast<char>(rng()));
            break;
        }
    }
    if (input.size() > 4096) {
        input.resize(4096);
    }
    return input;
}

} // namespace

int main(int argc, char **argv)
{
    long iterations = 100000;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
            iterations = std::atol(argv[++i]);
        } else {
            files.emplace_back(argv[i]);
        }
    }
    auto run = [](const std::string &input) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.data()), input.size());
    };
    if (!files.empty()) {
        for (const std::string &f : files) {
            std::ifstream in(f, std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            run(s.str());
        }
        return 0;
    }
    for (const std::string &seed : kFuzzSeeds) {
        run(seed);
    }
    std::mt19937_64 rng(20261226);
    std::vector<std::string> pool = kFuzzSeeds;
    for (long i = 0; i < iterations; ++i) {
        std::string input = mutate(pool[rng() % pool.size()], rng, kFuzzSeeds);
        run(input);
        if (pool.size() < 512 && rng() % 16 == 0) {
            pool.push_back(std::move(input));
        }
    }
    std::printf("%ld inputs\n", iterations + static_cast<long>(kFuzzSeeds.size()));
    return 0;
}
