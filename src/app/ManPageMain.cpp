// Writes a program's manual page from its template, with the OPTIONS section set from the
// program's option table, so the page lists exactly the flags the program takes:
//   zk-manpage zandokai|zandokai-master|zandokai-services TEMPLATE OUT VERSION
// The template's line "@OPTIONS@" becomes the options; "@PROJECT_VERSION@" becomes VERSION.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/GameOptions.h"
#include "app/MasterOptions.h"
#include "app/ServicesOptions.h"

namespace {

bool TableOf(const std::string& program, std::string& roff) {
    if (program == "zandokai") {
        AppOptions o;
        roff = ManOptionsFromTable(GameOptionTable(o));
    } else if (program == "zandokai-master") {
        MasterCommand c;
        roff = ManOptionsFromTable(MasterOptionTable(c));
    } else if (program == "zandokai-services") {
        ServicesCommand c;
        roff = ManOptionsFromTable(ServicesOptionTable(c));
    } else {
        return false;
    }
    return true;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: zk-manpage PROGRAM TEMPLATE OUT VERSION\n");
        return 2;
    }
    std::string options;
    if (!TableOf(argv[1], options)) {
        std::fprintf(stderr, "zk-manpage: no option table for %s\n", argv[1]);
        return 2;
    }
    std::ifstream in(argv[2]);
    std::stringstream text;
    text << in.rdbuf();
    std::string page = text.str();
    if (!in || page.find("\n@OPTIONS@\n") == std::string::npos) {
        std::fprintf(stderr, "zk-manpage: %s has no @OPTIONS@ line\n", argv[2]);
        return 1;
    }
    ReplaceAll(page, "\n@OPTIONS@\n", "\n" + options);
    ReplaceAll(page, "@PROJECT_VERSION@", argv[4]);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << page;
    return out.good() ? 0 : 1;
}
