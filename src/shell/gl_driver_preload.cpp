#include "gl_driver_preload.h"

#include <dirent.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace ferro {

namespace {

bool hasRenderNode()
{
    DIR *dir = opendir("/dev/dri");
    if (!dir) {
        return false;
    }
    bool found = false;
    while (dirent *entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "renderD", 7) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool usesSoftwareGl()
{
    if (const char *renderer = std::getenv("GSK_RENDERER")) {
        const std::string name = renderer;
        if (!name.empty() && name != "gl" && name != "ngl" && name != "opengl") {
            return false; // cairo, vulkan: no GL driver
        }
    }
    const char *software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    return (software && *software && std::strcmp(software, "0") != 0) || !hasRenderNode();
}

std::string driverPath()
{
    // The driver loader's own search path comes first.
    std::string dir = FERRO_DRI_DRIVER_DIR;
    if (const char *paths = std::getenv("LIBGL_DRIVERS_PATH"); paths && *paths) {
        dir = paths;
        dir = dir.substr(0, dir.find(':'));
    }
    return dir + "/swrast_dri.so";
}

} // namespace

void GlDriverPreload::start()
{
    if (thread_.joinable() || !usesSoftwareGl()) {
        return;
    }
    thread_ = std::thread([path = driverPath()] {
        // The flags the driver loader uses, so its own dlopen only takes a
        // reference. Never closed: the toolkit keeps using it.
        dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    });
}

void GlDriverPreload::finish()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace ferro
