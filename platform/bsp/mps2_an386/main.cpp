// The conformance image starts the kernel like the TWR-K64F120M's board support does.
#include "bsp.h"

int main() {
  _mqx(&MQX_init_struct);
  return 0;  // _mqx never returns
}
