#include "console/tool_state.h"

#include <cstdio>
#include <cstring>

#include "flash/boundary_scan.h"
#include "cable/tck.h"
#include "image/image_format.h"
#include "jtag/line_test.h"
#include "prompt/input.h"

// Besides these, modules keep state of a single job or scan of their own
// (queued TDO samples and captures, whether EXTEST is loaded on a scan-level
// cable, unlock-bypass mode, a progress line, the in-memory image copy); each
// is complete again when its job or scan ends, or is set by the TAP reset
// that every flash command begins with.
void reset_tool_state() {
    trst_level = 1;          // cable/: released by the start-up pulse
    init_line_test_levels(); // jtag/: test_tms_level, test_tck_level, test_tdi_level
    init_boundary_cells();   // flash/: boundary_cells
    if (image_file != nullptr) std::fclose(image_file); // image/: left open by a fatal stop
    image_file = nullptr;
    std::memset(xfer_bytes, 0, sizeof xfer_bytes);
    first_sector = 0;
    std::memset(file_name, 0, sizeof file_name); // prompt/
    std::memset(number_text, 0, sizeof number_text);
    forget_pending_key();
}
