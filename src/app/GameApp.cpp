#include "app/GameApp.h"

#include <cstdio>

#include "app/RunSupport.h"
#include "runtime/core/Assets.h"
#include "runtime/core/DataFolder.h"
#include "runtime/frame/InputScript.h"
#include "runtime/platform/DeviceInfo.h"
#include "runtime/storage/PreferenceStore.h"

int RunGame(int argc, char** argv) {
    ThisRun().launch = std::chrono::steady_clock::now();
    std::vector<std::string> args(argv + 1, argv + argc);
    AppOptions o;
    std::string error;
    if (!ParseOptions(args, o, error)) {
        std::fprintf(stderr, "zandokai: %s\n", error.c_str());
        return 2;
    }
    ThisRun().reportStartup = o.reportStartup;
    if (o.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::printf("%s\n", VersionLine("zandokai").c_str());
        return 0;
    }
    if (o.printDeviceId) {
        std::printf("%s\n", rt::DeviceUniqueIdentifier().c_str());
        return 0;
    }
    for (const std::string& notice : o.notices)
        std::fprintf(stderr, "zandokai: %s\n", notice.c_str());
    rt::InputScript script;
    if (!o.inputFile.empty() && !script.LoadFile(o.inputFile, &error)) {
        std::fprintf(stderr, "zandokai: %s\n", error.c_str());
        return 2;
    }
    const rt::DataFolderSearch data = rt::DataFolder::FindForThisProcess(o.assets);
    if (!data.found()) {
        std::fprintf(stderr, "zandokai: %s\n", data.Message().c_str());
        return 1;
    }
    rt::Assets::SetRoot(data.folder);
    if (!CheckConfigFlags(o, error)) {
        std::fprintf(stderr, "zandokai: %s\n", error.c_str());
        return 2;
    }
    GameSession session = CreateSession(o);
    session.engine->SetInputFeeder([&script](rt::Engine& e) { script.Feed(e); });
    const int rc = o.headless ? RunHeadless(o, session, script) : RunWindowed(o, session, script);
    session.engine->prefs().Flush();
    return rc;
}
