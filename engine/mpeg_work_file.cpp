// placeholder: replaced by the working file set
