#pragma once

class TFrameForm;

namespace ordelo {

// Offers what programs that ended without asking left in their journals: one question lists the
// documents; Yes opens each in a window of frame as a changed document, No discards them all
// after a second question.  Whatever could not be rebuilt as it was is told in one box after.
// With nothing left behind nothing is asked.
void offerRecovery(TFrameForm &frame);

} // namespace ordelo
