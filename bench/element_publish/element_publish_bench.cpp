// Publish cost of element trees of 100, 1,000 and 3,000 nodes from PHP in our
// embedded engine (recursive publish, identical skip, streaming API) against
// json_encode of the same tree. The per-publish BENCH_C lines of the
// extension still go to standard error; they are sent to /dev/null here so
// the terminal does not slow the run down.
//
//   element_publish_bench [runs per case, default 300] [PHP script, default element_publish.php]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "embed_layer.h"
#include <main/php.h>
#include <sapi/embed/php_embed.h>

int main(int argc, char **argv)
{
    if (argc > 1) setenv("FRVN_BENCH_RUNS", argv[1], 1);
    setup_persistent_sapi();
    if (php_embed_init(0, nullptr) != SUCCESS) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    embed_install_env_overrides();

    std::fflush(stderr);
    int saved = dup(2);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    clear_output_buffer();
    const char *script = argc > 2 ? argv[2] : FERRO_BENCH_DIR "/element_publish.php";
    int rc = embed_guarded_execute_file(script);
    std::fflush(stderr);
    dup2(saved, 2);
    close(devnull);
    close(saved);

    const char *out = get_collected_output();
    std::string text = out ? std::string(out, get_collected_output_length()) : std::string();
    std::fwrite(text.data(), 1, text.size(), stdout);
    php_embed_shutdown();
    return rc == 0 ? 0 : 1;
}
