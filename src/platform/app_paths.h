// Where the app keeps its things on Linux. Each place can be pointed
// elsewhere by an environment variable, so tests and several installs of
// the app never touch the user's real data:
//
//   FERROVANE_BUNDLE_DIR    the app bundle folder (app.zip, bundle_meta.json,
//                           bundled.version, cacert.pem, launch.png); a
//                           folder given on the command line wins over it;
//                           default: the example bundle the build makes
//   FERROVANE_DOCUMENTS_DIR Documents (the installed app, updates);
//                           default $XDG_DATA_HOME/<app id>/Documents
//   FERROVANE_SUPPORT_DIR   Application Support (php.ini, storage, database,
//                           debug log); default
//                           $XDG_DATA_HOME/<app id>/ApplicationSupport
//   FERROVANE_TMP_DIR       the app's temporary folder; default
//                           <system temp dir>/<app id>, created with mode 0700
//   FERROVANE_CACHE_DIR     the app's cache (downloaded images); default
//                           $XDG_CACHE_HOME/<app id> ($HOME/.cache/<app id>)
//
//   FERROVANE_HOME          replaces $XDG_DATA_HOME/<app id> as the folder
//                           holding Documents and ApplicationSupport
//
// $XDG_DATA_HOME defaults to $HOME/.local/share. Values are read at each call
// (no caching), paths come without a trailing separator.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ferro {

class AppPaths {
public:
    // The application id (reverse-DNS): the bundle's own ("app_id" of its
    // bundle_meta.json, when a valid GApplication id), else the build
    // setting FERRO_APP_ID. The bundle identifier, the GApplication id (and
    // with it the single-instance check), the data and temp folders, the
    // desktop entry's name and the prefix of queue labels.
    static std::string appId();

    static std::string bundleDir();
    // The bundle folder named on the command line (made absolute against the
    // working folder); empty clears it.
    static void setBundleDir(std::string path);

    static std::string dataHome();
    // $FERROVANE_HOME, else dataHome()/<app id>.
    static std::string dataRoot();
    static std::string documentsDir();
    static std::string supportDir();
    static std::string tempDir();
    static std::string cacheDir();

    // The bundle's resource "<name>.<type>" when it is a file there
    // (resource("cacert", "pem") is <bundle>/cacert.pem).
    static std::optional<std::string> bundleResource(std::string_view name, std::string_view type);
};

} // namespace ferro
