#include "sim/receiver.h"

#include "sim/amd_flash.h"
#include "sim/intel_flash.h"
#include "sim/program_name.h"

#include <cstring>
#include <unistd.h>

namespace {

constexpr int N = l64108::CELL_COUNT;

// With the chip's core idle (any instruction but EXTEST) the flash bus is quiet.
constexpr PinLevels IDLE_PINS{0, 0, false, true, true, true};

// The flash is 16 bits wide: its A0 sits on byte-address pin 1, and it
// decodes as many lines as its size needs.
uint32_t word_address_on(uint32_t address_nets, const FlashChip &flash) {
    return (address_nets >> 1) & flash.address_mask();
}

std::unique_ptr<FlashChip> make_flash(const SimPart &part) {
    if (part.commands == CommandSet::intel) return std::make_unique<IntelFlash>(part);
    return std::make_unique<AmdFlash>(part);
}

bool flash_selected_for_read(const PinLevels &p) { return !p.ce_n && !p.oe_n && p.we_n; }

bool write_strobe(const PinLevels &p) { return !p.ce_n && !p.we_n; }

} // namespace

Receiver::Receiver() : flash_(make_flash(default_sim_part())) {
    std::memcpy(update_, l64108::INITIAL_IMAGE.data(), N);
    std::memcpy(ring_, l64108::INITIAL_IMAGE.data(), N);
    pins_ = IDLE_PINS;
    flash_->set_fault_log(&faults_);
}

Receiver::~Receiver() {
    // A receiver with a file must never lose it; one without has nothing to say.
    if (file_.is_open()) finish();
}

void Receiver::configure(const SimOptions &options) {
    options_ = options;
    const SimPart &part = *options.part;
    if (&flash_->part() != &part) {
        flash_ = make_flash(part);
        flash_->set_fault_log(&faults_);
    }
    const uint32_t erase_ms = options.has_erase_ms ? options.erase_ms : part.block_erase_ms;
    flash_->set_erase_us(uint64_t{erase_ms} * 1000);
    flash_->set_weak_word(options.has_weak_word ? options.weak_word : FlashChip::NO_WORD);
    flash_->set_slow_word(options.has_slow_word ? options.slow_word : FlashChip::NO_WORD);
    flash_->set_stuck_word(options.has_stuck_word ? options.stuck_word : FlashChip::NO_WORD);
    if (auto *amd = dynamic_cast<AmdFlash *>(flash_.get())) {
        amd->set_buffer_abort_word(options.has_buffer_abort_word ? options.buffer_abort_word : FlashChip::NO_WORD);
        amd->set_failing_sector(options.has_failing_sector ? static_cast<int>(options.failing_sector) : -1);
        amd->set_without_bypass(options.without_bypass);
    }
    if (auto *intel = dynamic_cast<IntelFlash *>(flash_.get())) {
        intel->set_program_fail_word(options.has_program_fail_word ? options.program_fail_word : FlashChip::NO_WORD);
        intel->set_erase_fail_word(options.has_erase_fail_word ? options.erase_fail_word : FlashChip::NO_WORD);
        if (options.has_locked_down_word) intel->lock_down_block_of(options.locked_down_word);
    }
}

int Receiver::open(const std::string &flash_path, const std::string &options, std::string *error) {
    SimOptions parsed;
    if (!parse_sim_options(options, &parsed, error)) return 2;
    return open(flash_path, parsed, error);
}

int Receiver::open_from_text(const std::string &cable_text, std::string *error) {
    FlashArgument arg = split_flash_argument(cable_text);
    if (arg.flash_path.empty()) {
        *error = sim_prefix() + "falta el fichero de flash en sim:FICHERO[,OPCION...]";
        return 2;
    }
    return open(arg.flash_path, arg.options, error);
}

int Receiver::open(const std::string &flash_path, const SimOptions &options, std::string *error) {
    configure(options);
    if (file_.open(flash_path, flash_->array(), flash_->part().bytes, error) != 0) return 1;
    finished_ = false;
    return 0;
}

bool Receiver::finish() {
    if (finished_) return true;
    finished_ = true;
    bool saved = true;
    if (file_.is_open()) {
        flash_->settle(now_us());
        saved = file_.write_back(flash_->array());
        file_.close();
    }
    if (summary_) faults_.write_summary(STDERR_FILENO);
    return saved;
}

void Receiver::hold_reset() {
    // TRST low holds the controller in Test-Logic-Reset whatever TCK and TMS do.
    state_ = TapState::test_logic_reset;
    tdo_ = cable_bits::STATUS_TDO;
    if (instruction_ != INSTRUCTION_IDCODE) select_instruction(INSTRUCTION_IDCODE);
}

void Receiver::select_instruction(uint32_t instruction) {
    const bool was_extest = dr_ == Dr::boundary;
    instruction_ = instruction & 0b111;
    switch (instruction_) {
    case INSTRUCTION_EXTEST: dr_ = Dr::boundary; break;
    case INSTRUCTION_IDCODE: dr_ = Dr::idcode; break;
    default: dr_ = Dr::bypass; break; // BYPASS, and every code the chip does not implement
    }
    const bool is_extest = dr_ == Dr::boundary;
    // EXTEST hands the pins to the update stage, which drives what it held
    // from before; leaving it gives them back to the idle core.
    if (is_extest != was_extest) apply_pins(is_extest ? decode_pins() : IDLE_PINS);
}

uint16_t Receiver::bus_level() {
    const bool chip = pins_.data_driven;
    if (!flash_drives_) return options_.bus.data(chip ? pins_.data_out : 0xFFFF); // a floating bus reads all ones
    uint16_t flash_word = flash_->read(word_address_on(options_.bus.address(pins_.address), *flash_), now_us());
    // In contention low wins; broken lines act on the net whoever drives it.
    return options_.bus.data(chip ? (pins_.data_out & flash_word) : flash_word);
}

void Receiver::capture_boundary() {
    // Every cell captures the level on its pin: the outputs read back what the
    // update stage drives, the data-in cells see the data bus.
    std::memcpy(ring_, update_, N);
    head_ = 0;
    const uint16_t bus = bus_level();
    for (int i = 0; i < l64108::DATA_PINS; ++i) ring_[l64108::DATA_IN_CELL[i]] = (bus >> i) & 1;
}

void Receiver::update_boundary() {
    const uint64_t now = now_us();
    for (int k = 0; k < N; ++k) {
        int at = head_ + k;
        uint8_t level = ring_[at >= N ? at - N : at];
        // A cell that drives some other part of the receiver must keep its
        // power-up level; report the moment it leaves it.
        if (!l64108::FLASH_BUS_CELL[k] && level != l64108::INITIAL_IMAGE[k] &&
            update_[k] == l64108::INITIAL_IMAGE[k])
            faults_.record(FaultKind::foreign_cell, now, static_cast<uint32_t>(k));
        update_[k] = level;
    }
    apply_pins(decode_pins());
}

PinLevels Receiver::decode_pins() const {
    PinLevels p{};
    for (int i = 0; i < l64108::ADDRESS_PINS; ++i)
        p.address |= static_cast<uint32_t>(update_[l64108::address_cell(i)]) << i;
    for (int i = 0; i < l64108::DATA_PINS; ++i)
        p.data_out = static_cast<uint16_t>(p.data_out | update_[l64108::DATA_OUT_CELL[i]] << i);
    // Either release cell at 0 turns data-pin drivers on.
    p.data_driven = !update_[l64108::CELL_RELEASE_A] || !update_[l64108::CELL_RELEASE_B];
    p.ce_n = update_[l64108::CELL_CE_N];
    p.we_n = update_[l64108::CELL_WE_N];
    p.oe_n = update_[l64108::CELL_OE_N];
    return p;
}

void Receiver::apply_pins(const PinLevels &next) {
    const uint64_t now = now_us();
    const PinLevels before = pins_;
    const bool present = options_.flash_present;

    if (!write_strobe(before) && write_strobe(next))
        latched_address_ = word_address_on(options_.bus.address(next.address), *flash_);
    if (write_strobe(before) && !write_strobe(next) && present && before.oe_n) {
        // The flash takes the data on the edge that ends CE# and WE# low
        // together, as it stood on the bus while they were low.
        uint16_t data = options_.bus.data(before.data_driven ? before.data_out : 0xFFFF);
        if (record_writes_) writes_.push_back(BusWrite{latched_address_, data, now});
        flash_->write(latched_address_, data, now);
    }
    if (!next.we_n && !next.oe_n && !(!before.we_n && !before.oe_n)) faults_.record(FaultKind::we_oe_low, now);

    const bool flash_drives = present && flash_selected_for_read(next);
    if (flash_drives && !flash_drives_) flash_->begin_read(now);
    if (flash_drives && next.data_driven && !(flash_drives_ && before.data_driven))
        faults_.record(FaultKind::contention, now);

    pins_ = next;
    flash_drives_ = flash_drives;
}
