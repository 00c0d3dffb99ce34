/*
 * Stands in for the cable's port: the callbacks get the RecordingPort through ctx, log reads and
 * writes in one list and answer reads from the script. A queued sample is read and logged when it
 * is requested, and its answer then waits until it is collected. The backend holds a bare pointer
 * to rec, so rec must outlive its use as the port.
 */
#include "tests/support/recording_port.h"

#include "cable/port.h"

namespace {

void recording_write(void *ctx, uint8_t value) {
    auto *rec = static_cast<RecordingPort *>(ctx);
    rec->accesses.push_back(PortAccess{false, value, rec->time_source ? *rec->time_source : 0});
}

uint8_t recording_read(void *ctx) {
    auto *rec = static_cast<RecordingPort *>(ctx);
    uint8_t value = 0;
    if (!rec->status_script.empty()) {
        // With a script of two bytes, reads 0, 1 and 2 take bytes 0, 1 and 1.
        size_t i = rec->next_status < rec->status_script.size() ? rec->next_status
                                                                : rec->status_script.size() - 1;
        value = rec->status_script[i];
        ++rec->next_status;
    }
    rec->accesses.push_back(PortAccess{true, value, rec->time_source ? *rec->time_source : 0});
    return value;
}

void recording_sample(void *ctx) {
    auto *rec = static_cast<RecordingPort *>(ctx);
    rec->queued.push_back(recording_read(ctx));
}

uint8_t recording_read_sample(void *ctx) {
    auto *rec = static_cast<RecordingPort *>(ctx);
    // Collecting with nothing queued gives 0 and logs no access.
    if (rec->queued.empty()) return 0;
    uint8_t v = rec->queued.front();
    rec->queued.pop_front();
    return v;
}

void recording_flush(void *ctx) { ++static_cast<RecordingPort *>(ctx)->flushes; }

} // namespace

std::vector<uint8_t> RecordingPort::writes() const {
    std::vector<uint8_t> out;
    for (const auto &a : accesses)
        if (!a.is_read) out.push_back(a.value);
    return out;
}

size_t RecordingPort::read_count() const {
    size_t n = 0;
    for (const auto &a : accesses) n += a.is_read ? 1 : 0;
    return n;
}

void RecordingPort::clear() {
    accesses.clear();
    // The script itself stays, so the next read starts again at its first byte.
    next_status = 0;
    queued.clear();
    flushes = 0;
}

void install_recording_port(RecordingPort &rec) { port = PortBackend{recording_write, recording_read, &rec}; }

void install_queueing_recording_port(RecordingPort &rec) {
    port = PortBackend{recording_write, recording_read, &rec, recording_sample, recording_read_sample, recording_flush};
}
