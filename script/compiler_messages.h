/*
 * Fixed French texts for reporting compile errors, from syntax and typing faults through unmatched
 * blocks to exceeded limits. Most are whole messages; a few are fragments that need a name or a
 * number joined to them. Since the text itself goes to TranslateText, rewording one also changes
 * what that function is asked to translate. The literals are plain ASCII, without French accents,
 * so their bytes do not depend on an ASCII-based code page.
 */
#pragma once
// The compiler's messages, verbatim (they pass through TranslateText when reported).
namespace vorn::script {

inline constexpr const char* kSyntaxError = "Erreur de syntaxe";
inline constexpr const char* kAreaTooLarge = "Taille des variables trop importante";
inline constexpr const char* kMissingParenthesis = "Parenthese manquante";
// The leading " : " leaves room for text in front, so this and the next two read as the tail of a
// message; keep the space and colon when editing.
inline constexpr const char* kBadDimensionCount = " : TABLEAU MAL DIMENSIONNE";
inline constexpr const char* kNotAnArray = " : TABLEAU NON DIMENSIONNE";
inline constexpr const char* kBadStringExpression = " : EXPRESSION CHAINE INCORRECTE";
inline constexpr const char* kBadNumericExpression = "EXPRESSION NUMERIQUE INCORRECTE";
inline constexpr const char* kNumericArgumentMissing = "PARAMETRE NUMERIQUE MANQUANT";
inline constexpr const char* kNumericArgumentBad = "PARAMETRE NUMERIQUE INCORRECT";
inline constexpr const char* kStringArgumentMissing = "PARAMETRE CHAINE MANQUANT";
inline constexpr const char* kStringArgumentBad = "PARAMETRE CHAINE INCORRECT";
inline constexpr const char* kNumericVariableExpected = "VARIABLE NUMERIQUE INCORRECTE";
inline constexpr const char* kStringVariableExpected = "VARIABLE CHAINE INCORRECTE";
inline constexpr const char* kArrayExpected = "VARIABLE TABLEAU ATTENDUE";
inline constexpr const char* kDynamicExpected = "VARIABLE DYNAMIQUE ATTENDUE";
inline constexpr const char* kUnknownProcedure = "Procedure inconnue";
inline constexpr const char* kBadProcedure = "Procedure incorrecte";
inline constexpr const char* kDuplicateProcedure = "Nom de procedure duplique";
inline constexpr const char* kDuplicateFunction = "Nom de fonction duplique";
inline constexpr const char* kNoProcedure = "Pas de procedure definie";
inline constexpr const char* kNoFunction = "Pas de fonction definie";
inline constexpr const char* kNoRoutine = "Pas de procedure/function definie";
inline constexpr const char* kNoArraysInFor = "TABLEAUX INTERDITS DANS FOR/NEXT";
// From here to ENDIF SANS IF the closing or middle word has no open block. The ATTENDU messages
// further down cover the reverse case, a block whose closing word is missing.
inline constexpr const char* kNextWithoutFor = "NEXT SANS FOR";
inline constexpr const char* kLoopWithoutWhile = "LOOP SANS WHILE";
inline constexpr const char* kWendWithoutWhile = "WEND SANS WHILE";
inline constexpr const char* kUntilWithoutDo = "UNTIL SANS DO";
inline constexpr const char* kElseWithoutIf = "ELSE SANS IF";
inline constexpr const char* kEndifWithoutIf = "ENDIF SANS IF";
inline constexpr const char* kStringTooLong =
    "Declaration de chaine avec une longueur trop importante : maximum = 254";
inline constexpr const char* kBadDimension = "Dimensionnement de variable tableau incorrect";
inline constexpr const char* kUnknownStatement = "Instruction non reconnue";
inline constexpr const char* kUsesError = "Clause USES incorrecte";
inline constexpr const char* kNextExpected = "NEXT ATTENDU";
inline constexpr const char* kWendExpected = "WEND ATTENDU";
inline constexpr const char* kEndifExpected = "ENDIF ATTENDU";
inline constexpr const char* kUntilExpected = "UNTIL ATTENDU";
// Two halves around a line number. This one ends with a space but the suffix does not begin with
// one, so the gap after the number has to come from the code that joins them.
inline constexpr const char* kLineNotFoundPrefix = "LIGNE no ";
inline constexpr const char* kLineNotFoundSuffix = "NON TROUVEE";

// Limits of the compiled format and of the compiler's tables, which the original
// compiler let wrap around or overflow.
inline constexpr const char* kNameTooLong = "Nom trop long : maximum = 50 caracteres";
// The maximum is written into the text, here and in the messages below, so changing a limit means
// editing its message too.
inline constexpr const char* kTooManyLabels = "Trop de lignes numerotees : maximum = 5000";
// GOTO and GOSUB share one total: 3000 of one and 2001 of the other already exceed it.
inline constexpr const char* kTooManyJumps = "Trop de GOTO et GOSUB : maximum = 5000";
// This and the next three speak of nesting depth, not of a total: 21 FOR loops one after another
// do not fit the message, 21 inside each other do.
inline constexpr const char* kTooManyFor = "Trop de boucles FOR imbriquees : maximum = 20";
inline constexpr const char* kTooManyWhile = "Trop de boucles WHILE imbriquees : maximum = 10";
inline constexpr const char* kTooManyDo = "Trop de boucles DO imbriquees : maximum = 20";
inline constexpr const char* kTooManyIf = "Trop de blocs IF imbriques : maximum = 20";
inline constexpr const char* kTooManySwitch = "Trop de blocs SWITCH imbriques : maximum = 20";
inline constexpr const char* kTooManyParameters = "Trop de parametres : maximum = 7";
// Counted in bytes over the constant strings together, not in strings; 32767 is the largest
// int16_t value.
inline constexpr const char* kTooManyStrings =
    "Trop de chaines constantes : maximum = 32767 octets";
// NIL and NIL$ only stand for "no variable" in a built-in's by-reference argument.
inline constexpr const char* kNilMisused = "NIL ne s'emploie qu'en parametre";

}  // namespace vorn::script
