#pragma once
// Turns an image file into a surface.
#include <string>
#include <vector>

#include "GRAPHICS/ISurface.h"

namespace kestrin {

class CFile;

class IGraphicLoader {
public:
    virtual ~IGraphicLoader() = default;
    // Clears the list and fills it with the extensions this loader reads, without dots.
    virtual void GetExtensions(std::vector<std::string>& extensions) const = 0;
    // Reads the opened file from its beginning; true on failure.
    virtual bool Load(ISurface* surface, CFile* file) = 0;
    // Why the last Load refused a file in this loader's format that it does not read (a
    // 16-bit PNG, a CMYK JPEG, ...), with what it reads instead; empty after a success, a
    // file in another format or a broken one.
    virtual std::string GetRefusal() const { return std::string(); }
    // Why the last Load could not read a file in this loader's format that is damaged, in the
    // decoder's words ("broken PNG image (...)"); empty otherwise. The loader logs nothing:
    // the caller names the file as the game wrote it.
    virtual std::string GetBreakage() const { return std::string(); }
    // What the decoder found wrong in the last file it still read, or read before failing
    // (libjpeg's "Premature end of JPEG file"); empty when nothing.
    virtual std::string GetWarning() const { return std::string(); }
};

}  // namespace kestrin
