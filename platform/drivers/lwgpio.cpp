// Light-weight GPIO driver on the K64's PORT (pin control) and GPIO (data) register blocks.
//
// A handle records the pin's control register, its port's GPIO block and the pin mask, so every
// later call is a plain register access. Read-modify-writes of registers that other pins share
// (PDDR) or that an interrupt handler may write (PCR) run inside a kernel critical section.
// PCR's ISF bit is write-one-to-clear: every PCR update writes it as 0 so that changing a pin's
// settings never discards a pending pin interrupt.
#include "lwgpio.h"

#include "fault_hook.h"
#include "hw/reg.h"
#include "k64/interrupts.h"
#include "k64/registers.h"
#include "mqx.h"

namespace {

namespace k64 = potlamp::k64;
namespace hw = potlamp::hw;
namespace fault = potlamp::fault;

constexpr unsigned kPortCount = 5;  // A..E

// FLAGS layout: bit 0 the filled mark, bits 8..15 the recorded interrupt mode, bits 16..19 the
// port index (for the port's interrupt vector and ISFR).
constexpr std::uint32_t kFilled = 1u << 0;
constexpr std::uint32_t kModeShift = 8;
constexpr std::uint32_t kModeMask = 0xFFu << kModeShift;
constexpr std::uint32_t kPortShift = 16;
constexpr std::uint32_t kPortFieldMask = 0xFu << kPortShift;

bool filled(const LWGPIO_STRUCT *handle) {
  return handle != nullptr && (handle->FLAGS & kFilled) != 0;
}

unsigned port_index(const LWGPIO_STRUCT *handle) {
  return (handle->FLAGS & kPortFieldMask) >> kPortShift;
}

std::uint32_t port_base(const LWGPIO_STRUCT *handle) {
  return k64::PORT_BASE[port_index(handle)];
}

// Replaces the PCR bits in `mask` with `bits`, indivisibly, leaving a pending ISF pending.
void update_pcr(const LWGPIO_STRUCT *handle, std::uint32_t mask, std::uint32_t bits) {
  _int_disable();
  std::uint32_t pcr = hw::read32(handle->PCR_ADDRESS);
  pcr = (pcr & ~(mask | k64::PORT_PCR_ISF)) | (bits & mask);
  hw::write32(handle->PCR_ADDRESS, pcr);
  _int_enable();
}

std::uint32_t irqc_of(LWGPIO_INT_MODE mode) {
  switch (static_cast<unsigned>(mode)) {
    case LWGPIO_INT_MODE_RISING:
      return k64::IRQC_RISING;
    case LWGPIO_INT_MODE_FALLING:
      return k64::IRQC_FALLING;
    case LWGPIO_INT_MODE_RISING | LWGPIO_INT_MODE_FALLING:
      return k64::IRQC_EITHER;
    case LWGPIO_INT_MODE_HIGH:
      return k64::IRQC_LOGIC_ONE;
    case LWGPIO_INT_MODE_LOW:
      return k64::IRQC_LOGIC_ZERO;
    default:
      return k64::IRQC_DISABLED;
  }
}

// The single-bit PCR fields that lwgpio_set_attribute switches on and off.
std::uint32_t attribute_bit(std::uint32_t attribute_id) {
  switch (attribute_id) {
    case LWGPIO_ATTR_SLEW_RATE:
      return k64::PORT_PCR_SRE;
    case LWGPIO_ATTR_FILTER:
      return k64::PORT_PCR_PFE;
    case LWGPIO_ATTR_OPEN_DRAIN:
      return k64::PORT_PCR_ODE;
    case LWGPIO_ATTR_DRIVE_STRENGTH:
      return k64::PORT_PCR_DSE;
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

bool lwgpio_init(LWGPIO_STRUCT_PTR handle, LWGPIO_PIN_ID id, LWGPIO_DIR dir, LWGPIO_VALUE value) {
  if (fault::inject(fault::Op::lwgpio_init).fails) return false;
  if (handle == nullptr) return false;
  const unsigned port = (id & LWGPIO_PORT_MASK) >> LWGPIO_PORT_SHIFT;
  const unsigned pin = id & LWGPIO_PIN_MASK;
  // This board's driver takes any pin id, but a port past E has no registers to act on.
  if (port >= kPortCount) return false;

  handle->PCR_ADDRESS = k64::PORT_PCR(port, pin);
  handle->GPIO_BASE = k64::GPIO_BASE[port];
  handle->PIN_MASK = 1u << pin;
  handle->FLAGS = kFilled | (port << kPortShift);

  // The latch first, then the direction: a pin that becomes an output drives the intended level
  // from its first moment.
  lwgpio_set_value(handle, value);
  lwgpio_set_direction(handle, dir);
  return true;
}

void lwgpio_set_functionality(LWGPIO_STRUCT_PTR handle, uint32_t function) {
  if (!filled(handle)) return;
  update_pcr(handle, k64::PORT_PCR_MUX_MASK, function << k64::PORT_PCR_MUX_SHIFT);
}

uint32_t lwgpio_get_functionality(LWGPIO_STRUCT_PTR handle) {
  if (!filled(handle)) return 0;
  return (hw::read32(handle->PCR_ADDRESS) & k64::PORT_PCR_MUX_MASK) >> k64::PORT_PCR_MUX_SHIFT;
}

void lwgpio_set_direction(LWGPIO_STRUCT_PTR handle, LWGPIO_DIR dir) {
  if (!filled(handle) || dir == LWGPIO_DIR_NOCHANGE) return;
  const std::uint32_t pddr = handle->GPIO_BASE + k64::GPIO_PDDR;
  _int_disable();
  if (dir == LWGPIO_DIR_OUTPUT) {
    hw::set_bits32(pddr, handle->PIN_MASK);
  } else {
    hw::clear_bits32(pddr, handle->PIN_MASK);
  }
  _int_enable();
}

// The set and clear registers change only the pins in the mask: no lock needed.
void lwgpio_set_value(LWGPIO_STRUCT_PTR handle, LWGPIO_VALUE value) {
  if (!filled(handle)) return;
  if (value == LWGPIO_VALUE_HIGH) {
    hw::write32(handle->GPIO_BASE + k64::GPIO_PSOR, handle->PIN_MASK);
  } else if (value == LWGPIO_VALUE_LOW) {
    hw::write32(handle->GPIO_BASE + k64::GPIO_PCOR, handle->PIN_MASK);
  }
}

// One write to the toggle register: no other pin changes and concurrent toggles cannot undo
// each other.
void lwgpio_toggle_value(LWGPIO_STRUCT_PTR handle) {
  if (!filled(handle)) return;
  hw::write32(handle->GPIO_BASE + k64::GPIO_PTOR, handle->PIN_MASK);
}

LWGPIO_VALUE lwgpio_get_value(LWGPIO_STRUCT_PTR handle) {
  if (!filled(handle)) return LWGPIO_VALUE_LOW;
  const bool high = (hw::read32(handle->GPIO_BASE + k64::GPIO_PDIR) & handle->PIN_MASK) != 0;
  return high ? LWGPIO_VALUE_HIGH : LWGPIO_VALUE_LOW;
}

bool lwgpio_set_attribute(LWGPIO_STRUCT_PTR handle, uint32_t attribute_id, uint32_t value) {
  if (fault::inject(fault::Op::lwgpio_set_attribute).fails) return false;
  if (!filled(handle)) return false;
  if (value != LWGPIO_AVAL_ENABLE && value != LWGPIO_AVAL_DISABLE) return false;
  const bool enable = value == LWGPIO_AVAL_ENABLE;
  constexpr std::uint32_t kPull = k64::PORT_PCR_PE | k64::PORT_PCR_PS;

  switch (attribute_id) {
    case LWGPIO_ATTR_PULL_UP:
      if (enable) {
        update_pcr(handle, kPull, kPull);
      } else {
        update_pcr(handle, k64::PORT_PCR_PE, 0);
      }
      return true;
    case LWGPIO_ATTR_PULL_DOWN:
      if (enable) {
        update_pcr(handle, kPull, k64::PORT_PCR_PE);
      } else {
        update_pcr(handle, k64::PORT_PCR_PE, 0);
      }
      return true;
    default: {
      const std::uint32_t bit = attribute_bit(attribute_id);
      if (bit == 0) return false;
      update_pcr(handle, bit, enable ? bit : 0);
      return true;
    }
  }
}

bool lwgpio_int_init(LWGPIO_STRUCT_PTR handle, LWGPIO_INT_MODE mode) {
  if (fault::inject(fault::Op::lwgpio_int_init).fails) return false;
  if (!filled(handle) || irqc_of(mode) == k64::IRQC_DISABLED) return false;
  // Only recorded: lwgpio_int_enable arms the pin.
  handle->FLAGS = (handle->FLAGS & ~kModeMask) | (static_cast<std::uint32_t>(mode) << kModeShift);
  return true;
}

void lwgpio_int_enable(LWGPIO_STRUCT_PTR handle, bool enable) {
  if (!filled(handle)) return;
  const auto mode = static_cast<LWGPIO_INT_MODE>((handle->FLAGS & kModeMask) >> kModeShift);
  const std::uint32_t irqc = enable ? irqc_of(mode) : k64::IRQC_DISABLED;
  update_pcr(handle, k64::PORT_PCR_IRQC_MASK, irqc << k64::PORT_PCR_IRQC_SHIFT);
}

bool lwgpio_int_get_flag(LWGPIO_STRUCT_PTR handle) {
  if (!filled(handle)) return false;
  return (hw::read32(handle->PCR_ADDRESS) & k64::PORT_PCR_ISF) != 0;
}

// One write of the pin's bit to the port's flag register (write one to clear): no
// read-modify-write, so a handler needs no lock and no other pin's flag is touched.
void lwgpio_int_clear_flag(LWGPIO_STRUCT_PTR handle) {
  if (!filled(handle)) return;
  hw::write32(port_base(handle) + k64::PORT_ISFR, handle->PIN_MASK);
}

uint32_t lwgpio_int_get_vector(LWGPIO_STRUCT_PTR handle) {
  if (!filled(handle)) return 0;
  return k64::INT_PORT(port_index(handle));
}

}  // extern "C"
