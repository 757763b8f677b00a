// Shared by the image generator and the tests that check its images: the
// interface colours it paints into the sheet, where start-up reads them,
// and the bottom-row label spans of the button-label sheets.
#pragma once

namespace imagegen {

struct swatch {
	int palette_id;
	int x, y_from_top;  // where start-up reads it
	unsigned char r, g, b;
};

// The colour pixels of the interface sheet.
inline constexpr swatch interface_colours[] = {
	{43, 319, 356, 22, 30, 42},     // window background
	{44, 319, 364, 96, 122, 156},   // menu lines, light
	{45, 319, 372, 64, 118, 190},   // menu fill
	{46, 319, 380, 48, 62, 82},     // menu lines, dark
	{47, 319, 388, 226, 232, 240},  // menu and list text
	{49, 319, 396, 255, 255, 255},  // window titles
	{50, 319, 404, 255, 226, 140},  // selected tab text
	{51, 319, 412, 184, 196, 212},  // other tabs
	{52, 319, 420, 236, 240, 245},  // main text
	{54, 319, 428, 214, 236, 255},  // field and list text
	{55, 319, 436, 232, 180, 90},   // spare accent
	{56, 319, 444, 250, 244, 222},  // help and dialog text
	{53, 395, 396, 110, 170, 235},  // spare accent
};

inline constexpr const char* languages[6] = {"English", "French", "German", "Russian", "Italian", "Spanish"};

// Label k spans x btn_cuts[k][language] to btn_cuts[k + 1][language]; the
// wizard's bottom row sizes its buttons by the same spans.
inline constexpr int btn_cuts[8][6] = {
	{0, 0, 0, 0, 0, 0},
	{56, 91, 96, 75, 54, 60},
	{145, 172, 181, 144, 149, 132},
	{246, 284, 256, 211, 249, 245},
	{357, 477, 422, 346, 417, 397},
	{489, 695, 611, 422, 610, 582},
	{605, 874, 762, 501, 777, 765},
	{691, 958, 859, 616, 858, 868},
};

inline constexpr const char* labels[6][7] = {
	{"QUIT", "GO BACK", "CONTINUE", "SELECT ALL", "SELECT NONE", "BUY ONLINE", "OPTIONS"},
	{"QUITTER", "RETOUR", "CONTINUER", "TOUT SÉLECTIONNER", "AUCUNE SÉLECTION", "ACHETER EN LIGNE", "OPTIONS"},
	{"BEENDEN", "ZURÜCK", "WEITER", "ALLE AUSWÄHLEN", "KEINE AUSWÄHLEN", "ONLINE KAUFEN", "OPTIONEN"},
	{"ВЫХОД", "НАЗАД", "ДАЛЕЕ", "ВЫБРАТЬ ВСЕ", "СБРОС", "КУПИТЬ", "ПАРАМЕТРЫ"},
	{"ESCI", "INDIETRO", "AVANTI", "SELEZIONA TUTTO", "DESELEZIONA TUTTO", "ACQUISTA ONLINE", "OPZIONI"},
	{"SALIR", "ATRÁS", "CONTINUAR", "SELECCIONAR TODO", "QUITAR SELECCIÓN", "COMPRAR EN LÍNEA", "OPCIONES"},
};

// Bands of the button-label sheet (y up from the bottom): hover, pressed,
// normal.
inline constexpr int label_bands[3][2] = {{0, 22}, {23, 45}, {46, 68}};

}  // namespace imagegen
