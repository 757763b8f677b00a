// The program's frame until the wizard drives it: the backdrop, and the
// button-label sheet following the language. The wizard's driver replaces
// both with its own APP_update and APP_per_event_proc.
#pragma once

extern int last_lang;  // the language whose button-label sheet is in slot 1022

// The current language's button-label sheet into slot 1022.
void APP_load_label_sheet();
