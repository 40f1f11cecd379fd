// The page's files, embedded in the program: page_files.cpp is generated at
// build time from cli/web/ (cmake/embed_files.cmake).
#ifndef DORVEL_CLI_SERVE_PAGE_FILES_H
#define DORVEL_CLI_SERVE_PAGE_FILES_H

#include <cstddef>
#include <string>

namespace dorvel_cli {

struct PageFile {
    const char *name;         // "index.html", "app.js", "style.css"
    const char *contentType;  // "text/html; charset=utf-8", ...
    const unsigned char *data;
    size_t size;
};

// The file of that name, or null.
const PageFile *FindPageFile(const std::string &name);

}  // namespace dorvel_cli

#endif
