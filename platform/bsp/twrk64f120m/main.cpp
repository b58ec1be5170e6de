// The board's C entry, called by the run-time start-up once the data is initialised.
#include "bsp.h"

int main(void) {
  _mqx(&MQX_init_struct);
}
