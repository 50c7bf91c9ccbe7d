/* The public header compiles on its own as C11. */
#include "vl_hb_dec_avc.h"

int vl_header_check(void);

int vl_header_check(void) {
  picture_descriptor frame = {0};
  frame.fourcc = VL_FOURCC('Y', 'V', '1', '2');
  return frame.fourcc == FOURCC_YV12 && CTRL_RESET == 0x10000 && STREAM_STATUS_EVENT_MASK == 0x4700D00;
}
