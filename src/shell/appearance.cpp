#include "appearance.h"

#include "system_functions.h"

namespace ferro {

// One reading of the desktop's scheme for the whole app: the page's values,
// the AppearanceChanged event and "System.GetAppearance" always agree.

std::string currentColorScheme()
{
    AppearanceMonitor &monitor = AppearanceMonitor::shared();
    monitor.start();
    return monitor.appearance();
}

void observeColorScheme(std::function<void(const std::string &scheme)> changed)
{
    AppearanceMonitor &monitor = AppearanceMonitor::shared();
    monitor.start();
    monitor.observe(std::move(changed));
}

} // namespace ferro
