#pragma once

// The tool's version, in the banner and in --version.
extern const char VERSION_TEXT[];
