/* Example: the listener, once per frame from the camera: its world position and two
   direction vectors of any length, then one engine update. */
#include <kroZorvSound.h>
#include "examples.h"

void UpdateListener(const float eye[3], const float forward[3], const float up[3]) {
    kroZorvSound_Update(eye, forward, up);
}
